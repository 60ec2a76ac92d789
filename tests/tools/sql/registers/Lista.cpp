// Words that only begin like statements, and a statement outside a string, are no SQL text.
const char* const teksty[] = {"Selected", "updates", "deleted"};
// select ID from Osoby
const auto zapytanie = R"(delete from Paczki where ID = :ID)";
