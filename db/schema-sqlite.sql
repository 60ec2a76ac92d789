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

-- Who may collect for whom: OsobaID's parcels may be collected by UpowaznionyID from DTOd
-- until DTDo (not included; NULL: until withdrawn). A withdrawal sets DTDo and keeps the row,
-- so that past handouts stay explainable. OperWpisuID and DTWpisu: who entered it and when.
-- A database made before this table gets it from "kalm-db upgrade".
CREATE TABLE Upowaznienia (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    OsobaID INTEGER NOT NULL,
    UpowaznionyID INTEGER NOT NULL,
    DTOd DATETIME NOT NULL,
    DTDo DATETIME,
    OperWpisuID INTEGER,
    DTWpisu DATETIME NOT NULL,
    CONSTRAINT CK_UpowaznieniaOsoby CHECK (OsobaID <> UpowaznionyID),
    CONSTRAINT CK_UpowaznieniaDaty CHECK (DTDo IS NULL OR DTDo >= DTOd)
);

CREATE INDEX IX_Upowaznienia_UpowaznionyID ON Upowaznienia (UpowaznionyID);
CREATE INDEX IX_Upowaznienia_OsobaID ON Upowaznienia (OsobaID);
