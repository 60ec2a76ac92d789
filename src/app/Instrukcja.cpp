#include "app/Instrukcja.h"

#include "platform/error/Error.h"
#include "platform/file/File.h"
#include "platform/ui/Uklad.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <exception>

namespace kalm {

namespace {

const QString nazwa = QStringLiteral("Instrukcja.pdf");
// The digest of the manual the program last copied, in the layout file: kalm.ini keeps
// exactly the keys other copies of the program know.
const QString kluczSkrotu = QStringLiteral("Instrukcja/SHA256");

QByteArray skrot(const QByteArray& tresc)
{
    return QCryptographicHash::hash(tresc, QCryptographicHash::Sha256).toHex();
}

} // namespace

QString ZnajdzInstrukcje(const QString& folderProgramu)
{
    const QDir program(folderProgramu);
    for (const QString& wzgledna : {QStringLiteral("../share/kalm/"), QStringLiteral("../../docs/manual/")}) {
        const QString plik = QDir::cleanPath(program.filePath(wzgledna + nazwa));
        if (QFileInfo(plik).isFile())
            return plik;
    }
    return QString();
}

bool OdswiezInstrukcje(const QString& zrodlo, const QString& folderUstawien, QString* blad)
{
    if (zrodlo.isEmpty() || folderUstawien.isEmpty())
        return false;
    try {
        const QString cel = QDir(folderUstawien).filePath(nazwa);
        const QByteArray nowa = kalm::file::readAll(zrodlo);
        const QByteArray nowySkrot = skrot(nowa);
        if (QFileInfo::exists(cel)) {
            const QByteArray obecnySkrot = skrot(kalm::file::readAll(cel));
            if (obecnySkrot == nowySkrot) {
                // Already the shipped one: from now on it counts as our copy.
                kalm::ui::Uklad::zapisz(kluczSkrotu, QString::fromLatin1(nowySkrot));
                return false;
            }
            const QByteArray naszSkrot = kalm::ui::Uklad::odczytaj(kluczSkrotu).toByteArray();
            if (naszSkrot.isEmpty() || obecnySkrot != naszSkrot)
                return false; // someone else's manual
        }
        kalm::file::writeAtomically(cel, nowa);
        kalm::ui::Uklad::zapisz(kluczSkrotu, QString::fromLatin1(nowySkrot));
        return true;
    } catch (const std::exception& e) {
        // A folder that cannot be written, a manual that cannot be read: start all the same.
        if (blad)
            *blad = kalm::errorText(e);
        return false;
    }
}

bool KlawiszPomocy::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && obj->isWidgetType()) {
        const auto* klawisz = static_cast<QKeyEvent*>(event);
        if (klawisz->key() == Qt::Key_F1 && klawisz->modifiers() == Qt::NoModifier && akcja &&
            akcja->isEnabled()) {
            akcja->trigger();
            return true;
        }
    }
    return QObject::eventFilter(obj, event);
}

} // namespace kalm
