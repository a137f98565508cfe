// The exclusion clause of class breaks documents: its text, its refusals, and what it selects
// when SQLite runs it over a table with nulls, zero divisors, values on and beside the class
// bounds, and columns whose names try to break out of their quotes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "support/JSONText.h"
#include "tessik/JSONDeserializerCarto.h"

namespace {

using testjson::Parse;

// The quote would end a delimited identifier early unless it is doubled. The remainder would then
// make the condition true for each row and comment out what follows.
const std::string kHostileValue = R"(a" OR 1=1 --)";
// This one tries to close the parenthesis as well and start a second statement that drops the
// table.
const std::string kHostileDivisor = R"(b"); DROP TABLE t; --)";

// The default syntax can name a logarithm function; the basic one, used by a single case further
// down, can't.
ComPtr<ISQLSyntax> Syntax(REFCLSID clsid = kStandardSQLSyntaxClass) {
  ComPtr<ISQLSyntax> s;
  EXPECT_EQ(S_OK, CreateObject(clsid, &s));
  return s;
}

// Clause of a document: the result, and the text ("<none>" when the out-pointer was left alone).
struct Made {
  HRESULT hr;
  std::string clause;
};
Made Make(IJSONObject* json, ISQLSyntax* syntax) {
  BSTR clause = nullptr;
  HRESULT hr = JSONDeserializerCarto::CreateExclusionClauseFromClassBreaks(json, -999, syntax, &clause);
  Made m{hr, clause ? String(clause, SysStringLen(clause)).ToUtf8() : "<none>"};
  // The clause belongs to the caller and is freed here after its text is copied. SysFreeString
  // accepts null, so the refused cases need no branch.
  SysFreeString(clause);
  return m;
}
Made Make(const std::string& doc, ISQLSyntax* syntax) { return Make(Parse(doc), syntax); }

// A name as a JSON string's content.
std::string Escaped(const std::string& name) {
  // Only quotes are escaped. A backslash passes through, so "a\\tb" reaches the JSON as the escape
  // \t and is parsed into a real tab, which the control character case relies on.
  std::string e;
  for (char c : name) e += c == '"' ? std::string("\\\"") : std::string(1, c);
  return e;
}

// A class breaks document over the field; extra is more members.
std::string Doc(const std::string& field, const std::string& classes, const std::string& extra = "") {
  // classes and extra are inserted as raw JSON. extra must not begin with a comma, since one is
  // added here when it isn't empty.
  return R"({"type": "classBreaks", "field": ")" + Escaped(field) + R"(", "classBreakInfos": )" + classes +
         (extra.empty() ? "" : ", " + extra) + "}";
}

// id, value, divisor (NaN for NULL). Each value sits in two columns, one plainly named and one
// with a hostile name, and so does each divisor.
struct Row {
  int id;
  double value;
  double divisor;
};
const double kThird = 1.0 / 3.0;
// Rows 10 and 11 are neighbouring doubles, 1/3 and the next one above it, so a bound written with
// too few digits puts one of them on the wrong side. Rows 12 and 13 have a null and a zero
// divisor. Rows 14 and 15 change under division: 40 / 2 is 20 and 10 / 4 is 2.5.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {1, NAN, 1},  {2, 0, 1},     {3, 5, 1},    {4, 10, 1},
      {5, 12.5, 1}, {6, 20, 1},    {7, 30, 1},   {8, -1, 1},
      {9, 31, 1},   {10, kThird, 1}, {11, std::nextafter(kThird, 1.0), 1},
      {12, 5, NAN}, {13, 5, 0},    {14, 40, 2},  {15, 10, 4},
  };
  return rows;
}

// In SQL a quote inside a delimited identifier is written twice. The table is built with this
// helper, so its hostile column names are exactly the ones the clauses have to reach.
std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

class Table {
 public:
  Table() {
    // An in-memory database belongs to its connection and disappears when that is closed, so no
    // test sees another's table.
    EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db_));
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v REAL, d REAL, " + Quoted(kHostileValue) + " REAL, " +
         Quoted(kHostileDivisor) + " REAL)");
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr));
    for (const Row& r : Rows()) {
      sqlite3_bind_int(s, 1, r.id);
      // Parameters count from 1: 2 and 4 are the plain and hostile value columns, 3 and 5 the two
      // divisor columns. With equal data under both names, one list of expected ids serves both
      // runs.
      for (int column : {2, 4}) Bind(s, column, r.value);
      for (int column : {3, 5}) Bind(s, column, r.divisor);
      EXPECT_EQ(SQLITE_DONE, sqlite3_step(s));
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // second row would fail without this.
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
  ~Table() { sqlite3_close(db_); }

  // The ids the clause selects; a clause that is not one whole expression fails the test.
  std::vector<int> Select(const std::string& clause) {
    // The parentheses keep the clause one operand. A name that broke out of its quotes would
    // unbalance them or leave text behind the statement.
    const std::string sql = "SELECT id FROM t WHERE (" + clause + ") ORDER BY id";
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    std::vector<int> ids;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, &tail) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
      return ids;
    }
    // Prepare compiles only the first statement and points tail at what follows. An empty tail
    // shows that no second statement was smuggled in behind the clause.
    EXPECT_STREQ("", tail) << sql;
    while (sqlite3_step(s) == SQLITE_ROW) ids.push_back(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
    return ids;
  }
  int Count() {
    std::vector<int> all = Select("1 = 1");
    return static_cast<int>(all.size());
  }

 private:
  // NaN stands for NULL in Rows(), and this is where it is translated.
  static void Bind(sqlite3_stmt* s, int column, double v) {
    if (std::isnan(v)) {
      sqlite3_bind_null(s, column);
    } else {
      sqlite3_bind_double(s, column, v);
    }
  }
  void Exec(const std::string& sql) { EXPECT_EQ(SQLITE_OK, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr)); }
  sqlite3* db_ = nullptr;
};

struct SelectCase {
  const char* what;
  std::string classes;
  std::string extra;      // normalization members; "$D" stands for the divisor field's name
  std::string clause;     // the expected text over v and d; empty to skip the text check
  // In ascending order, because Select sorts by id and the vectors are compared element by
  // element.
  std::vector<int> selected;
};

std::string WithDivisor(std::string extra, const std::string& divisor) {
  // The search starts from the beginning after each replacement, so the divisor's name must not
  // contain "$D" itself or the loop would never end. The name is escaped because it lands inside a
  // JSON string.
  for (size_t at; (at = extra.find("$D")) != std::string::npos;) extra.replace(at, 2, Escaped(divisor));
  return extra;
}

// The clause selects what belongs to no class. NULL needs its own test, since NOT over a
// comparison with NULL is NULL and selects nothing; zero divisors need one too, as SQLite's
// division by zero gives NULL. In the first case 0 to 10, 10 to 20 and 20 to 30 become 0 to 30,
// leaving row 1 (null), 8 (-1), 9 (31) and 14 (40). For percent of total, 50 / 100 is 0.5: the
// value 5 becomes 10 and is classed, 10 becomes 20 and is excluded.
TEST(ExclusionClause, SelectsExactlyTheRowsInNoClassOverPlainAndHostileNames) {
  const std::vector<SelectCase> cases = {
      {"contiguous classes collapse into one range",
       R"([{"classMaxValue": 10}, {"classMaxValue": 20}, {"classMaxValue": 30}])", R"("minValue": 0)",
       R"("v" IS NULL OR (NOT ("v" >= 0 AND "v" <= 30)))",
       {1, 8, 9, 14}},
      {"given lower bounds equal to the previous upper bounds collapse too",
       R"([{"classMinValue": 0, "classMaxValue": 10}, {"classMinValue": 10, "classMaxValue": 30}])", "",
       R"("v" IS NULL OR (NOT ("v" >= 0 AND "v" <= 30)))",
       {1, 8, 9, 14}},
      {"a gap keeps each range", R"([{"classMinValue": 0, "classMaxValue": 10}, {"classMinValue": 15, "classMaxValue": 20}])",
       "", R"("v" IS NULL OR (NOT ("v" >= 0 AND "v" <= 10) AND NOT ("v" >= 15 AND "v" <= 20)))",
       {1, 5, 7, 8, 9, 14}},
      {"a bound is written so that it reads back exactly", R"([{"classMaxValue": 0.3333333333333333}])",
       R"("minValue": 0)", R"("v" IS NULL OR (NOT ("v" >= 0 AND "v" <= 0.3333333333333333)))",
       {1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}},
      {"percent of total divides by the total over 100",
       R"([{"classMaxValue": 10}])", R"("minValue": 0, "normalizationType": "kovoNormalizeByPercentOfTotal", "normalizationTotal": 50)",
       R"("v" IS NULL OR (NOT (( "v" / 0.500000 ) >= 0 AND ( "v" / 0.500000 ) <= 10)))",
       {1, 4, 5, 6, 7, 8, 9, 14, 15}},
      // SQLite's LOG is base 10 and NULL where it is undefined (0, -1): such values are neither
      // classed nor excluded.
      {"logarithm", R"([{"classMaxValue": 1}])", R"("minValue": 0, "normalizationType": "KOVONORMALIZEBYLOG")",
       R"("v" IS NULL OR (NOT (LOG( "v" ) >= 0 AND LOG( "v" ) <= 1)))",
       {1, 5, 6, 7, 9, 10, 11, 14}},
      {"a normalization field: null and zero divisors are excluded",
       R"([{"classMaxValue": 10}])", R"("minValue": 0, "normalizationField": "$D", "normalizationType": "kovoNormalizeByField")",
       R"("v" IS NULL OR ("d" IS NULL) OR ("d" = 0) OR (NOT (("v" / "d") >= 0 AND ("v" / "d") <= 10)))",
       {1, 5, 6, 7, 8, 9, 12, 13, 14}},
      {"a word the renderer ignores normalizes nothing", R"([{"classMaxValue": 30}])",
       R"("minValue": 0, "normalizationType": "kovoNormalizeBySomething")",
       R"("v" IS NULL OR (NOT ("v" >= 0 AND "v" <= 30)))", {1, 8, 9, 14}},
      {"negative and large bounds", R"([{"classMinValue": -1e300, "classMaxValue": -0.5}, {"classMinValue": 12.5, "classMaxValue": 1e300}])",
       "", R"("v" IS NULL OR (NOT ("v" >= -1e+300 AND "v" <= -0.5) AND NOT ("v" >= 12.5 AND "v" <= 1e+300)))",
       {1, 2, 3, 4, 10, 11, 12, 13, 15}},
  };
  Table table;
  // Taken before any generated clause runs, as the baseline for the counts below.
  const int rows = table.Count();
  ComPtr<ISQLSyntax> syntax = Syntax();
  for (const SelectCase& c : cases) {
    for (bool hostile : {false, true}) {
      const std::string field = hostile ? kHostileValue : "v";
      const std::string doc = Doc(field, c.classes, WithDivisor(c.extra, hostile ? kHostileDivisor : "d"));
      Made m = Make(doc, syntax);
      ASSERT_EQ(S_OK, m.hr) << c.what << "\n" << doc;
      // The exact text is compared for plain names only; hostile ones are judged by the rows they
      // select, which must be the same.
      if (!hostile && !c.clause.empty()) {
        EXPECT_EQ(c.clause, m.clause) << c.what;
      }
      EXPECT_EQ(c.selected, table.Select(m.clause)) << c.what << (hostile ? " (hostile names)" : "") << "\n"
                                                    << m.clause;
      // If a clause had dropped the table, this count would fail to prepare and return 0.
      EXPECT_EQ(rows, table.Count()) << c.what;
    }
  }
}

// The document gives a normalizationField and no normalizationType, and the values are still
// divided: the field alone is enough.
TEST(ExclusionClause, HostileNamesStandDelimitedWithTheirQuotesDoubled) {
  Made m = Make(Doc(kHostileValue, R"([{"classMaxValue": 1}])",
                    R"("minValue": 0, "normalizationField": ")" + Escaped(kHostileDivisor) + R"(")"),
                Syntax());
  ASSERT_EQ(S_OK, m.hr);
  EXPECT_EQ(R"("a"" OR 1=1 --" IS NULL OR ("b""); DROP TABLE t; --" IS NULL) OR ("b""); DROP TABLE t; --" = 0) OR )"
            R"((NOT (("a"" OR 1=1 --" / "b""); DROP TABLE t; --") >= 0 AND ("a"" OR 1=1 --" / "b""); DROP TABLE t; --") <= 1)))",
            m.clause);
}

// There are three kinds of outcome. Without classes the clause is "1 = 1", since each row is then
// outside them, and normalization isn't looked at. Malformed input gives an error and no text. A
// normalization that can't be carried out gives S_OK and no text, so a caller has to test the
// pointer as well as the result. A total of 0.00004 belongs there: over 100 it is 0.0000004, which
// prints as 0.000000 and would be a zero divisor.
TEST(ExclusionClause, OutcomesWithoutAClause) {
  struct Case {
    const char* what;
    std::string doc;
    HRESULT hr;
    std::string clause;
    // A reference, so it has to name a constant that outlives the table of cases. Only the last
    // case replaces the default.
    REFCLSID syntax = kStandardSQLSyntaxClass;
  };
  // It has no lower bound, so a document using it depends on minValue for the start of the first
  // class.
  const std::string one = R"([{"classMaxValue": 10}])";
  const std::vector<Case> cases = {
      {"no classBreakInfos", R"({"field": "v"})", S_OK, "1 = 1"},
      {"null classBreakInfos", R"({"field": "v", "classBreakInfos": null})", S_OK, "1 = 1"},
      {"empty classBreakInfos despite malformed normalization",
       R"({"classBreakInfos": [], "normalizationType": 7, "normalizationTotal": "x"})", S_OK, "1 = 1"},
      {"an entry that is no object", Doc("v", R"([{"classMaxValue": 1}, 5])", R"("minValue": 0)"), E_UNEXPECTED, "<none>"},
      {"a class without an upper bound", Doc("v", R"([{"classMinValue": 0}])"), E_INVALIDARG, "<none>"},
      {"the first class without a lower bound and no minValue", Doc("v", one), E_INVALIDARG, "<none>"},
      {"an empty field name", Doc("", one, R"("minValue": 0)"), E_INVALIDARG, "<none>"},
      {"no field at all", R"({"classBreakInfos": [{"classMinValue": 0, "classMaxValue": 1}]})", E_INVALIDARG, "<none>"},
      {"a control character in the field", Doc("a\\tb", one, R"("minValue": 0)"), E_INVALIDARG, "<none>"},
      {"a control character in the divisor", Doc("v", one, R"("minValue": 0, "normalizationField": "d\u0085")"),
       E_INVALIDARG, "<none>"},
      {"a total of zero", Doc("v", one, R"("minValue": 0, "normalizationType": "kovoNormalizeByPercentOfTotal", "normalizationTotal": 0)"),
       S_OK, "<none>"},
      {"a total whose divisor prints as 0.000000",
       Doc("v", one, R"("minValue": 0, "normalizationType": "kovoNormalizeByPercentOfTotal", "normalizationTotal": 0.00004)"),
       S_OK, "<none>"},
      {"by-field normalization without a field", Doc("v", one, R"("minValue": 0, "normalizationType": "kovoNormalizeByField")"),
       S_OK, "<none>"},
      {"a logarithm the syntax can't name", Doc("v", one, R"("minValue": 0, "normalizationType": "kovoNormalizeByLog")"), S_OK,
       "<none>", kBasicSQLSyntaxClass},
  };
  for (const Case& c : cases) {
    Made m = Make(c.doc, Syntax(c.syntax));
    EXPECT_EQ(c.hr, m.hr) << c.what;
    EXPECT_EQ(c.clause, m.clause) << c.what;
  }
}

// JSON has no spelling for infinity, so the bound can't come from document text and is added to
// the parsed object instead.
TEST(ExclusionClause, BoundsThatAreNotFiniteAreRefused) {
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    ComPtr<IJSONObject> doc = Parse(Doc("v", R"([{"classMinValue": 0}])"));
    ComPtr<IJSONArray> infos;
    VARIANT_BOOL found = VARIANT_FALSE;
    doc->TryGetValueAsArray(u"classBreakInfos", &infos, &found);
    ComPtr<IJSONObject> info;
    infos->TryGetValueAsObject(0, &info, &found);
    info->AddDouble(u"classMaxValue", bad);
    Made m = Make(doc, Syntax());
    EXPECT_EQ(E_INVALIDARG, m.hr) << bad;
    EXPECT_EQ("<none>", m.clause) << bad;
  }
}

// One pointer is null at a time while the others are valid, so each refusal can be traced to its
// own argument. The shared clause must still be null at the end.
TEST(ExclusionClause, NullArgumentsAreRefused) {
  ComPtr<IJSONObject> doc = Parse(Doc("v", R"([{"classMaxValue": 1}])", R"("minValue": 0)"));
  BSTR clause = nullptr;
  EXPECT_EQ(E_POINTER, JSONDeserializerCarto::CreateExclusionClauseFromClassBreaks(nullptr, 0, Syntax(), &clause));
  EXPECT_EQ(E_POINTER, JSONDeserializerCarto::CreateExclusionClauseFromClassBreaks(doc, 0, nullptr, &clause));
  EXPECT_EQ(E_POINTER, JSONDeserializerCarto::CreateExclusionClauseFromClassBreaks(doc, 0, Syntax(), nullptr));
  EXPECT_EQ(nullptr, clause);
}

}  // namespace
