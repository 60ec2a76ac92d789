#pragma once

#include "Uslugi.h"

#include "registers/Unit_Osoby.h"
#include "registers/Unit_OsobyEdycja.h"
#include "registers/Unit_OsobyImport.h"

namespace kalm::test {

// The persons list with the two windows it opens, built with `uslugi` as the program builds
// them, and answering its "add a person" as the program does. Destroy it before `uslugi`.
struct OknaOsob {
    explicit OknaOsob(Uslugi& uslugi)
        : uslugi(uslugi), edycja(uslugi.stan, uslugi.czytnik), import(uslugi.stan),
          lista(uslugi.stan, uslugi, uslugi.czytnik, edycja, import)
    {
        uslugi.dodajOsobe = [this](const QString& nrKarty) { return lista.DodajOsobe(nrKarty); };
    }
    ~OknaOsob() { uslugi.dodajOsobe = nullptr; }
    OknaOsob(const OknaOsob&) = delete;
    OknaOsob& operator=(const OknaOsob&) = delete;

    Uslugi& uslugi;
    TForm_OsobyEdycja edycja;
    TForm_OsobyImport import;
    TForm_Osoby lista;
};

} // namespace kalm::test
