// The product's name and year, for credit lines.
extern const char kProductName[] = "Lanshaper";
extern const int kProductYear = 2026;
