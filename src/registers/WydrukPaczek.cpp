/*
 * Fits the parcel grid's columns onto a report page, and serves a data set's rows to the report by
 * field name. WierszeZbioru resolves each field name against the data set once and reuses the
 * index for every later row.
 */
#include "registers/WydrukPaczek.h"

#include "platform/db/DataSet.h"
#include "platform/report/ReportTemplate.h"

namespace kalm {

void DopasujKolumny(kalm::report::Report& raport, const QString& nazwaRaportu,
                    const QList<KolumnaWydruku>& kolumny)
{
    using kalm::report::Component;
    kalm::report::Page* strona = raport.findPage(nazwaRaportu + QStringLiteral(".Page1"));
    if (!strona)
        return;
    const kalm::report::Region* obszar = strona->findRegion(QStringLiteral("Region1"));
    if (!obszar)
        return;
    const double r = obszar->width;
    double s = 0;
    for (const KolumnaWydruku& k : kolumny)
        if (k.widoczna)
            s += k.szerokosc;
    if (s <= 0)
        return; // nothing to share the width by; printing is off then anyway
    // For a region 1000 wide with visible widths 100 and 300, skala is 2.5. The shares are 250 and
    // 750, each drawn 5 narrower (245 and 745), and the second starts at x = 250.
    const double skala = r / s;
    const double odstep = r * 0.005;
    double x = 0;
    for (qsizetype i = 0; i < kolumny.size(); ++i) {
        const KolumnaWydruku& k = kolumny.at(i);
        const double w = k.widoczna ? k.szerokosc * skala : 0;
        const double szer = qMax(0.0, w - odstep);
        // Headers are numbered from 1 in the list's order, so "Text1" belongs to column 0 even
        // when that column is hidden.
        if (Component* c = strona->findComponent(QStringLiteral("Text%1").arg(i + 1))) {
            c->text = k.naglowek;
            c->left = x;
            c->width = szer;
            c->visible = k.widoczna;
        }
        if (k.pole.compare(QStringLiteral("Opis"), Qt::CaseInsensitive) == 0) {
            if (!k.widoczna) {
                strona->removeComponent(QStringLiteral("DMOpis"));
            } else if (Component* c = strona->findComponent(QStringLiteral("DMOpis"))) {
                c->left = x;
                c->width = szer;
            }
        } else if (Component* c = strona->findComponent(QStringLiteral("DT") + k.pole)) {
            c->left = x;
            c->width = szer;
            c->visible = k.widoczna;
        }
        // A hidden column adds 0, so the next visible one starts where the last visible one ended.
        x += w;
    }
}

WierszeZbioru::WierszeZbioru(const kalm::db::DataSet& zbior) : zbior_(zbior) {}

int WierszeZbioru::rowCount() const
{
    return zbior_.recordCount();
}

QString WierszeZbioru::text(int row, const QString& field) const
{
    // Names are cached lower-case, so "Kod" and "kod" share one lookup. A field the data set lacks
    // is cached as a negative index and yields an empty text.
    const QString klucz = field.toLower();
    auto it = pola_.constFind(klucz);
    if (it == pola_.constEnd())
        it = pola_.insert(klucz, zbior_.fieldIndex(field));
    return it.value() < 0 ? QString() : zbior_.displayText(row, it.value());
}

} // namespace kalm
