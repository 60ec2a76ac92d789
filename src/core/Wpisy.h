#pragma once

#include <QString>

namespace kalm {

// Checks of what a person types or a file brings into a person's row, shared by the person
// edit and the import. Each returns the message to show, or an empty text when the entry is
// fine.

// `pole` is the field's caption as the operator sees it ("Nazwisko", "E-Mail"). An invisible
// character that turns the direction of the text makes a name or an address look unlike what
// is stored and searched for.
QString BladZnakuKierunku(const QString& tekst, const QString& pole);

// A person has one address: a list ("a@b.pl;c@d.pl") would become several recipients of one
// notification, and the import finds persons by their one address.
QString BladAdresuEMail(const QString& adres);

} // namespace kalm
