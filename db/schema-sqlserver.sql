-- KALM database, Microsoft SQL Server.
-- Text columns are varchar in the database's collation (Polish_CI_AS on a Polish server).

CREATE TABLE Paczki (
    ID int IDENTITY(1,1) NOT NULL CONSTRAINT PK_Paczki PRIMARY KEY,
    PKod varchar(32) NULL,
    OperDostID int NULL,
    OperWydID int NULL,
    AdresatID int NULL,
    OdbiorcaID int NULL,
    DTDostawy datetime NULL,
    DTWydania datetime NULL,
    Opis varchar(255) NULL
);

CREATE INDEX IX_Paczki_OdbiorcaID ON Paczki (OdbiorcaID);
CREATE INDEX IX_Paczki_DTDostawy ON Paczki (DTDostawy);
-- The figures count handouts by their time: a period's handouts without reading every parcel.
CREATE INDEX IX_Paczki_DTWydania ON Paczki (DTWydania);

CREATE TABLE Osoby (
    ID int IDENTITY(1,1) NOT NULL CONSTRAINT PK_Osoby PRIMARY KEY,
    Imie varchar(32) NULL,
    Nazwisko varchar(64) NULL,
    NrRFID varchar(50) NULL,
    EMail varchar(250) NULL,
    Telefon varchar(50) NULL,
    Login varchar(32) NULL,
    Haslo varchar(32) NULL,
    Operator bit NOT NULL,
    Aktywny bit NOT NULL,
    CONSTRAINT UK_OsobyImieNazwisko UNIQUE (Imie, Nazwisko)
);

-- Who may collect for whom: OsobaID's parcels may be collected by UpowaznionyID from DTOd
-- until DTDo (not included; NULL: until withdrawn). A withdrawal sets DTDo and keeps the row,
-- so that past handouts stay explainable. OperWpisuID and DTWpisu: who entered it and when.
-- A database made before this table gets it from "kalm-db upgrade".
CREATE TABLE Upowaznienia (
    ID int IDENTITY(1,1) NOT NULL CONSTRAINT PK_Upowaznienia PRIMARY KEY,
    OsobaID int NOT NULL,
    UpowaznionyID int NOT NULL,
    DTOd datetime NOT NULL,
    DTDo datetime NULL,
    OperWpisuID int NULL,
    DTWpisu datetime NOT NULL,
    CONSTRAINT CK_UpowaznieniaOsoby CHECK (OsobaID <> UpowaznionyID),
    CONSTRAINT CK_UpowaznieniaDaty CHECK (DTDo IS NULL OR DTDo >= DTOd)
);

CREATE INDEX IX_Upowaznienia_UpowaznionyID ON Upowaznienia (UpowaznionyID);
CREATE INDEX IX_Upowaznienia_OsobaID ON Upowaznienia (OsobaID);
