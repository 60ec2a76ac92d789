-- KALM database, SQLite.
-- Date-times are text "yyyy-MM-dd HH:mm:ss.zzz", always in this form, so that comparing the
-- text compares the times; the DATETIME declaration tells the program to read them as such.
-- Operator and Aktywny are 0 or 1.

CREATE TABLE Paczki (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    PKod VARCHAR(32),
    OperDostID INTEGER,
    OperWydID INTEGER,
    AdresatID INTEGER,
    OdbiorcaID INTEGER,
    DTDostawy DATETIME,
    DTWydania DATETIME,
    Opis VARCHAR(255)
);

CREATE INDEX IX_Paczki_OdbiorcaID ON Paczki (OdbiorcaID);
CREATE INDEX IX_Paczki_DTDostawy ON Paczki (DTDostawy);
-- The figures count handouts by their time: a period's handouts without reading every parcel.
CREATE INDEX IX_Paczki_DTWydania ON Paczki (DTWydania);

CREATE TABLE Osoby (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Imie VARCHAR(32),
    Nazwisko VARCHAR(64),
    NrRFID VARCHAR(50),
    EMail VARCHAR(250),
    Telefon VARCHAR(50),
    Login VARCHAR(32),
    Haslo VARCHAR(32),
    Operator INTEGER NOT NULL,
    Aktywny INTEGER NOT NULL
);

-- A plain UNIQUE (Imie, Nazwisko) would let any number of persons with the same surname and
-- no first name in, as SQLite counts NULLs distinct. The other databases hold one NULL per
-- name pair: a NULL here stands for a blob no text equals, so NULL = NULL but NULL <> ''.
CREATE UNIQUE INDEX UK_OsobyImieNazwisko ON Osoby (ifnull(Imie, x'00'), ifnull(Nazwisko, x'00'));
