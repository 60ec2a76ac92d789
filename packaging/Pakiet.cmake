# The Debian packages: kalm (the programs and everything a desk needs) and kalm-demo (the
# simulated devices). `cpack -G DEB` in the build folder makes both.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalm)
set(CPACK_PACKAGE_VENDOR "Pracownia Przykładowa")
set(CPACK_PACKAGE_CONTACT "Pracownia Przykładowa <kontakt@example.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.example.com/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kalm demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link come from dpkg-shlibdeps (Qt Charts' libqt6charts6 among them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_KALM_PACKAGE_NAME kalm)
set(CPACK_COMPONENT_KALM_DESCRIPTION
    "parcels at the reception desk: delivery, notification and handout
KALM runs the reception desk of an organisation. The operator scans each
parcel a courier leaves and picks its addressee, who gets an e-mail that a
parcel waits; when someone collects parcels, the operator marks them by
scanning, the recipient confirms with an RFID card, and the handout is
recorded. Around that: a filterable register of every parcel with printing
and CSV export, a persons list with CSV import, operator login by password
or card, and options.
.
The desks share one database on SQL Server, PostgreSQL or SQLite, which
kalm-db sets up. The program speaks Polish.")
# What the program loads at run time, which dpkg-shlibdeps cannot see: Qt's database drivers
# (SQLite, PostgreSQL, ODBC for SQL Server), Qt's own texts in Polish, and the font the report
# templates name (DejaVu Sans).
set(CPACK_DEBIAN_KALM_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc, qt6-translations-l10n, fonts-dejavu-core")
# SQL Server is reached through FreeTDS's ODBC driver.
set(CPACK_DEBIAN_KALM_PACKAGE_RECOMMENDS "tdsodbc")
# The about window's e-mail address opens the desktop's mail program.
set(CPACK_DEBIAN_KALM_PACKAGE_SUGGESTS "thunderbird | evolution | mail-reader")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME kalm-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "simulated scanner and card reader for trying KALM
A simulated RFID card reader library and three commands for trying KALM
without devices: kalm-demo-devices starts a serial line (two joined
pseudo-terminals), kalm-skan writes a parcel code to it as a barcode
scanner would, kalm-karta holds a card to the simulated reader.
.
The desk's kalm.ini then needs PortName=FOLDER/skaner-kalm in section
[ScanerCOMM] (kalm-demo-devices start names FOLDER) and ObslugaRUD3=1 in
section [CzytnikRFID], and KALM is started with KALM_RUD3_LIBRARY set to
/usr/lib/kalm/demo/libkalm-rud3-sim.so.")
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "kalm (= ${PROJECT_VERSION}), socat")

include(CPack)
