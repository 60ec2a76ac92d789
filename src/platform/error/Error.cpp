/*
 * Keeps error text as UTF-8 inside the exception and decodes it back for display.
 */
#include "platform/error/Error.h"

namespace kalm {

Error::Error(const QString& text) : std::runtime_error(text.toStdString()) {}

QString Error::text() const
{
    return QString::fromUtf8(what());
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace kalm
