// The stores write statements: no check here.
const char* const sql = "select ID from Osoby";
