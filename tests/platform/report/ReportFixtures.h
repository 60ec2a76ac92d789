#pragma once

#include "platform/report/RowSource.h"

#include <QRectF>
#include <QString>
#include <QStringList>

namespace kalm::test {

// The shipped template in the source tree.
QString shippedTemplate();

// `count` rows of the parcel register with every field the template prints; row i (from 1)
// has the code PACZKA-i (four digits) and the description "Opis i".
report::TableRows registerRows(int count);

// What poppler reads back from a PDF file.
int pdfPageCount(const QString& path);
// The text of one page (from 1), as laid out on the page.
QString pdfPageText(const QString& path, int page);
// Where the first word `word` stands on page `page`, in millimetres from the page's top left
// corner; an empty rectangle when it is not there.
QRectF pdfWordBox(const QString& path, int page, const QString& word);

} // namespace kalm::test
