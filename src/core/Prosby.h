
class QString;

namespace kalm {

#pragma once

// What a window asks of the program's other windows without knowing them. The program
// answers with its own windows; a window built on its own (in a test) is answered by
// whoever built it.
class Prosby
{
public:
    virtual ~Prosby() = default;
    // Opens the persons list to add a person, with the card number filled in when one is
    // given: the new person's ID, or 0 when nobody was added.
    virtual int DodajOsobe(const QString& nrKarty) = 0;
};

} // namespace kalm
