#pragma once

#include <QString>
#include <stdexcept>

namespace kalm {

// The one error type of the program: its text is what the user reads after the
// window's own introduction ("Błąd (FC84):\n" + text), so it is kept as UTF-8.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& text);
    QString text() const;
};

// Text of any exception, as shown to the user.
QString errorText(const std::exception& e);

} // namespace kalm
