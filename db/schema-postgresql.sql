-- KALM database, PostgreSQL.
-- Table and column names are unquoted: the server folds them to lower case, and so does it
-- with the program's own unquoted names (select * from Paczki where OdbiorcaID is NULL), so
-- both meet. The constraint name is quoted to keep its letter case: the person edit window
-- looks for "UK_OsobyImieNazwisko" in the error text.
-- Operator and Aktywny are smallint 0 or 1, so "= 1" works as on SQL Server's bit.
-- NULLS NOT DISTINCT: like SQL Server, two persons with the same surname and no first name
-- are duplicates.

CREATE TABLE Paczki (
    ID integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    PKod varchar(32),
    OperDostID integer,
    OperWydID integer,
    AdresatID integer,
    OdbiorcaID integer,
    DTDostawy timestamp(3),
    DTWydania timestamp(3),
    Opis varchar(255)
);

CREATE INDEX IX_Paczki_OdbiorcaID ON Paczki (OdbiorcaID);
CREATE INDEX IX_Paczki_DTDostawy ON Paczki (DTDostawy);
-- The figures count handouts by their time: a period's handouts without reading every parcel.
CREATE INDEX IX_Paczki_DTWydania ON Paczki (DTWydania);

CREATE TABLE Osoby (
    ID integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    Imie varchar(32),
    Nazwisko varchar(64),
    NrRFID varchar(50),
    EMail varchar(250),
    Telefon varchar(50),
    Login varchar(32),
    Haslo varchar(32),
    Operator smallint NOT NULL,
    Aktywny smallint NOT NULL,
    CONSTRAINT "UK_OsobyImieNazwisko" UNIQUE NULLS NOT DISTINCT (Imie, Nazwisko)
);

-- Who may collect for whom: OsobaID's parcels may be collected by UpowaznionyID from DTOd
-- until DTDo (not included; NULL: until withdrawn). A withdrawal sets DTDo and keeps the row,
-- so that past handouts stay explainable. OperWpisuID and DTWpisu: who entered it and when.
-- A database made before this table gets it from "kalm-db upgrade".
CREATE TABLE Upowaznienia (
    ID integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    OsobaID integer NOT NULL,
    UpowaznionyID integer NOT NULL,
    DTOd timestamp(3) NOT NULL,
    DTDo timestamp(3),
    OperWpisuID integer,
    DTWpisu timestamp(3) NOT NULL,
    CONSTRAINT "CK_UpowaznieniaOsoby" CHECK (OsobaID <> UpowaznionyID),
    CONSTRAINT "CK_UpowaznieniaDaty" CHECK (DTDo IS NULL OR DTDo >= DTOd)
);

CREATE INDEX IX_Upowaznienia_UpowaznionyID ON Upowaznienia (UpowaznionyID);
CREATE INDEX IX_Upowaznienia_OsobaID ON Upowaznienia (OsobaID);
