// Query filters, attribute indexes, table sorts and query definitions.
#include <algorithm>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/geodatabase/GdbInternal.h"

namespace gdb_detail {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Values for "?" marks, kept in order.
class BoundValues {
 public:
  // The copy goes into a local first, so a value that cannot be copied leaves the list as it was
  // and the marks keep their order.
  HRESULT Add(const VARIANT* value) {
    Variant v;
    HRESULT hr = v.CopyFrom(value);
    if (FAILED(hr)) return hr;
    values_.push_back(std::move(v));
    return S_OK;
  }
  void Clear() { values_.clear(); }
  const std::vector<Variant>& All() const { return values_; }

 private:
  std::vector<Variant> values_;
};

// Clause and values are held apart: nothing here checks that there are as many values as "?"
// marks. A mismatch shows up only when a statement is bound.
class QueryFilter final : public ComObject<IQueryFilter> {
 public:
  HRESULT get_WhereClause(BSTR* clause) override { return OutText(clause_.view(), clause); }
  HRESULT put_WhereClause(const OLECHAR* clause) override { return PutValue(clause_, clause); }
  HRESULT AddValue(const VARIANT* value) override { return values_.Add(value); }
  HRESULT ClearValues() override {
    values_.Clear();
    return S_OK;
  }
  HRESULT get_ValueCount(LONG* count) override { return OutCount(values_.All(), count); }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Initialised before the index is checked, so a caller who passes a bad index still gets a
    // valid empty VARIANT to clear.
    VariantInit(value);
    // Indexes run from 0. The negative test has to come before the cast, which would turn -1 into
    // a huge unsigned number.
    if (index < 0 || static_cast<size_t>(index) >= values_.All().size()) return E_INVALIDARG;
    return values_.All()[static_cast<size_t>(index)].CopyTo(value);
  }

 private:
  String clause_;
  BoundValues values_;
};

// A description of an index, not the index itself: setting its name, fields or uniqueness touches
// no database.
class AttributeIndex final : public ComObject<IIndex, IIndexEdit> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT get_Fields(IFields** fields) override { return OutObject(fields_, fields); }
  HRESULT get_IsUnique(VARIANT_BOOL* unique) override { return OutBool(unique_, unique); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT putref_Fields(IFields* fields) override { return PutValue(fields_, fields); }
  HRESULT put_IsUnique(VARIANT_BOOL unique) override { return PutBool(unique_, unique); }

 private:
  String name_;
  ComPtr<IFields> fields_;
  bool unique_ = false;
};

// The comma-separated names of a list, blanks around them dropped.
std::vector<String> SplitNames(const String& list) {
  std::vector<String> names;
  std::u16string part;
  // Ends the current part. A part of blanks alone, or an empty one, adds no name: " a, b ,,c"
  // gives "a", "b" and "c". Blanks inside a name stay.
  auto flush = [&] {
    size_t a = part.find_first_not_of(u" \t"), b = part.find_last_not_of(u" \t");
    if (a != std::u16string::npos) names.push_back(String(part.data() + a, static_cast<LONG>(b - a + 1)));
    part.clear();
  };
  for (char16_t c : list.str()) {
    if (c == u',') flush();
    else part += c;
  }
  // The last name has no comma after it and would be lost without this call.
  flush();
  return names;
}

// Fills a new in-memory cursor with the rows in the order given. If a row cannot be added the
// half-filled cursor is dropped and its error returned.
HRESULT MemoryCursorOf(IFields* fields, const std::vector<ComPtr<IRow>>& rows, ICursor** out) {
  ComPtr<IMemoryCursorEdit> cursor;
  HRESULT hr = CreateObject(kMemoryCursorClass, &cursor);
  if (FAILED(hr)) return hr;
  cursor->putref_Fields(fields);
  for (const ComPtr<IRow>& row : rows)
    if (FAILED(hr = cursor->AddRow(row.Get()))) return hr;
  ComPtr<ICursor> c = cursor.As<ICursor>();
  return OutNew(std::move(c), out);
}

// ---- table sorts ----------------------------------------------------------------------------

// 0 null, 1 number (its value in *number), 2 text, 3 anything else.
int RankOf(const Variant& v, double* number) {
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
  // Tested before the conversion below, so a text such as "12" ranks as text even though it could
  // be read as a number.
  if (v.vt == VT_BSTR) return 2;
  // ChangeType converts in place, so it works on a copy and the caller's value keeps its type.
  Variant x(v);
  if (FAILED(x.ChangeType(VT_R8))) return 3;
  *number = x.dblVal;
  return 1;
}

// -1, 0, 1: nulls first, then numbers by value, then texts by code units, then the rest.
int Compare(const Variant& a, const Variant& b) {
  double x = 0, y = 0;
  const int ra = RankOf(a, &x), rb = RankOf(b, &y);
  // Different kinds never compare by content: the number 500 comes before the text "1", and a null
  // before both.
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    // Two 64-bit integers are compared as they are, because a double holds whole numbers exactly
    // only up to 2^53: 9007199254740992 and 9007199254740993 would come out equal as doubles.
    if (a.vt == VT_I8 && b.vt == VT_I8) return a.llVal < b.llVal ? -1 : a.llVal > b.llVal ? 1 : 0;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (ra == 2) {
    // The length comes from the BSTR and not from a terminator, so embedded zero characters count.
    // A null BSTR has length 0 and compares as empty text.
    const std::u16string_view p(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal));
    const std::u16string_view q(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
    const int c = p.compare(q);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Two nulls, or two values of the last rank, count as equal; the next sort field or the original
  // row order then decides.
  return 0;
}

// Sorts rows of a table in memory. Set the table and the fields, then any descending directions,
// then call Sort; get_Rows hands out what the last successful Sort kept. Rows and keys are all
// held at once, so memory grows with the number of rows the filter lets through.
class TableSort final : public ComObject<ITableSort> {
 public:
  HRESULT putref_Table(ITable* table) override { return PutValue(table_, table); }
  HRESULT putref_QueryFilter(IQueryFilter* filter) override { return PutValue(filter_, filter); }
  HRESULT put_Fields(const OLECHAR* fields) override {
    fields_ = SplitNames(String(fields));
    // Keeps ascending_ the same length as fields_, which the sort relies on. It also resets
    // earlier directions, so put_Ascending must come after put_Fields.
    ascending_.assign(fields_.size(), true);
    return S_OK;
  }
  // Sets the direction of the first sort field with this name, ignoring case. A null name, or one
  // not given to put_Fields, is E_INVALIDARG.
  HRESULT put_Ascending(const OLECHAR* field, VARIANT_BOOL ascending) override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (field && fields_[i].EqualsNoCase(field)) {
        ascending_[i] = ascending != VARIANT_FALSE;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  HRESULT Sort(ITrackCancel* cancel) override {
    sorted_.clear();
    // Cleared before anything can fail, so after a failed or cancelled Sort get_Rows reports an
    // error and does not return the previous rows.
    done_ = false;
    if (!table_ || fields_.empty()) return E_INVALIDARG;
    HRESULT hr = table_->get_Fields(tableFields_.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    std::vector<LONG> at;
    for (const String& name : fields_) {
      LONG i = -1;
      tableFields_->FindField(name.c_str(), &i);
      // The index alone tells whether the field exists: it starts at -1 and the result of
      // FindField is not looked at.
      if (i < 0) return E_INVALIDARG;
      at.push_back(i);
    }
    ComPtr<ICursor> cursor;
    if (FAILED(hr = table_->Search(filter_.Get(), VARIANT_FALSE, &cursor))) return hr;
    // The sort keys are read once per row and kept beside it, so the comparisons, far more
    // numerous than the rows, need no further calls to get_Value.
    struct Keyed {
      std::vector<Variant> keys;
      ComPtr<IRow> row;
    };
    std::vector<Keyed> rows;
    ComPtr<IRow> row;
    while ((hr = cursor->NextRow(row.ReleaseAndGetAddressOf())) == S_OK) {
      Keyed k;
      for (LONG i : at) {
        Variant v;
        // Keys are stored in the order of the sort fields, so keys[i], at[i] and ascending_[i]
        // belong together.
        if (FAILED(hr = row->get_Value(i, &v))) return hr;
        k.keys.push_back(std::move(v));
      }
      k.row = row;
      rows.push_back(std::move(k));
      // Asks for cancellation after rows 1024, 2048 and so on, which keeps the cost of the call
      // low. The sort itself is not interrupted.
      if (cancel && rows.size() % 1024 == 0) {
        VARIANT_BOOL goOn = VARIANT_TRUE;
        cancel->Continue(&goOn);
        if (!goOn) return E_ABORT;
      }
    }
    // The loop stops at any result other than S_OK. A success code such as S_FALSE is the normal
    // end; a failure means the rows are incomplete and must not be sorted.
    if (FAILED(hr)) return hr;
    // Stable, so rows with equal keys stay in the order the cursor gave them.
    std::stable_sort(rows.begin(), rows.end(), [&](const Keyed& a, const Keyed& b) {
      for (size_t i = 0; i < at.size(); ++i) {
        const int c = Compare(a.keys[i], b.keys[i]);
        // The first field that differs decides. Descending turns the whole comparison round, kinds
        // included, so nulls then come last. Equal keys must yield false in either direction, as
        // std::stable_sort requires a strict order.
        if (c) return ascending_[i] ? c < 0 : c > 0;
      }
      return false;
    });
    for (Keyed& k : rows) sorted_.push_back(std::move(k.row));
    done_ = true;
    return S_OK;
  }

  HRESULT get_Rows(ICursor** rows) override {
    if (!rows) return E_POINTER;
    *rows = nullptr;
    // The flag, not the row list, tells whether there is a result: a Sort that found no rows still
    // gives a cursor, an empty one.
    if (!done_) return E_FAIL;
    return MemoryCursorOf(tableFields_.Get(), sorted_, rows);
  }

 private:
  ComPtr<ITable> table_;
  ComPtr<IQueryFilter> filter_;
  ComPtr<IFields> tableFields_;
  std::vector<String> fields_;
  std::vector<bool> ascending_;
  std::vector<ComPtr<IRow>> sorted_;
  bool done_ = false;
};

// ---- query definitions ----------------------------------------------------------------------

class QueryDef final : public ComObject<IQueryDef2> {
 public:
  // Must run before Evaluate, which reaches the tables' connections through this workspace.
  // NewQueryDef calls it before handing the object out.
  void Init(ComPtr<IWorkspace> workspace) { workspace_ = std::move(workspace); }

  HRESULT put_Tables(const OLECHAR* tables) override { return PutValue(tables_, tables); }
  HRESULT get_Tables(BSTR* tables) override { return OutText(tables_.view(), tables); }
  HRESULT put_SubFields(const OLECHAR* subFields) override { return PutValue(subFields_, subFields); }
  HRESULT get_SubFields(BSTR* subFields) override { return OutText(subFields_.view(), subFields); }
  HRESULT put_WhereClause(const OLECHAR* clause) override { return PutValue(where_, clause); }
  HRESULT get_WhereClause(BSTR* clause) override { return OutText(where_.view(), clause); }
  HRESULT AddValue(const VARIANT* value) override { return values_.Add(value); }
  HRESULT ClearValues() override {
    values_.Clear();
    return S_OK;
  }
  HRESULT put_PrefixClause(const OLECHAR* prefix) override { return PutValue(prefix_, prefix); }
  HRESULT get_PrefixClause(BSTR* prefix) override { return OutText(prefix_.view(), prefix); }
  HRESULT put_PostfixClause(const OLECHAR* postfix) override { return PutValue(postfix_, postfix); }
  HRESULT get_PostfixClause(BSTR* postfix) override { return OutText(postfix_.view(), postfix); }

  // Builds one SELECT from the stored parts, runs it and copies the whole result into a memory
  // cursor. The cursor therefore holds neither the connection nor its lock, and later edits to the
  // tables do not show in it.
  HRESULT Evaluate(ICursor** cursor) override {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    const std::vector<String> tables = SplitNames(tables_);
    ComPtr<IClassDeletion> classes = workspace_.As<IClassDeletion>();
    if (tables.empty() || !classes) return E_INVALIDARG;
    // Every table's connection first: the workspace is not asked while a connection is held.
    ConnectionPtr c;
    HRESULT hr;
    for (const String& name : tables) {
      ConnectionPtr other;
      if (FAILED(hr = classes->ConnectionOf(name, &other))) return hr;
      if (c && other != c) return E_INVALIDARG;  // classes of one folder workspace live in files of their own
      c = other;
    }
    // There is at least one table, so c is set here. The lock is held until the cursor is built,
    // which keeps class definitions and rows from the same state of the connection.
    Lock lock(c->Mutex());
    if (FAILED(hr = c->Check())) return hr;
    std::vector<std::shared_ptr<const ClassDef>> defs;
    std::string from;
    for (const String& name : tables) {
      std::shared_ptr<const ClassDef> def;
      if (FAILED(hr = c->CheckName(name)) || FAILED(hr = c->LoadClass(name, &def))) return hr;
      // Uses the name from the loaded definition, not the one the caller typed, in the form the
      // database wants for identifiers. Several tables are joined by commas, so without a linking
      // condition in the where clause every combination of rows comes back.
      from += (from.empty() ? "" : ", ") + c->Db().Ident(def->name);
      defs.push_back(std::move(def));
    }
    std::vector<Cell> values;
    // Values go to the statement as bound parameters in the order they were added and are never
    // pasted into the SQL text.
    for (const Variant& v : values_.All()) {
      Cell cell;
      if (FAILED(hr = CellOf(v, &cell))) return hr;
      values.push_back(std::move(cell));
    }
    // The line break before the closing parenthesis matters: if the clause ends in a "--" comment,
    // the comment stops there and does not swallow the parenthesis. An empty clause leaves out
    // WHERE altogether, since "WHERE ()" is not valid SQL.
    const std::string where = where_.ToUtf8();
    const std::string sql = "SELECT " + prefix_.ToUtf8() + " " + (subFields_.IsEmpty() ? "*" : subFields_.ToUtf8()) +
                            " FROM " + from + (where.empty() ? "" : " WHERE (" + where + "\n)") + " " +
                            postfix_.ToUtf8();
    Result result;
    // RunRead and not Run, because the caller's text is part of the statement; the SQLite store
    // refuses one that would write with GDB_E_SQL.
    if (FAILED(hr = c->Db().RunRead(sql, values, &result))) return hr;
    return MakeCursor(defs, result, cursor);
  }

 private:
  // The result's columns as fields: one named as a field of the tables takes its type (and a
  // shape its spatial reference), any other the kind of its first value.
  static HRESULT MakeCursor(const std::vector<std::shared_ptr<const ClassDef>>& defs, const Result& result,
                            ICursor** out) {
    struct Column {
      // The type that remains when a column matches no field and holds nothing but nulls, or has
      // no rows.
      kovoFieldType type = kovoFieldTypeString;
      ComPtr<ISpatialReference> sr;
    };
    std::vector<Column> columns(result.columns.size());
    ComPtr<IFieldsEdit> fields;
    HRESULT hr = CreateObject(kFieldsClass, &fields);
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < result.columns.size(); ++i) {
      const String name = String::FromUtf8(result.columns[i]);
      bool known = false;
      // Tables are searched in the order they were listed, so a name found in two of them takes
      // its type from the first.
      for (const auto& def : defs) {
        const LONG at = def->Find(name.c_str());
        if (at < 0) continue;
        columns[i].type = def->fields[static_cast<size_t>(at)].type;
        if (at == def->shapeIndex) columns[i].sr = def->spatialReference;
        known = true;
        break;
      }
      if (!known) {
        // Reached by computed or renamed columns, such as COUNT(*). Only the first value that is
        // not null is looked at, and a blob counts as text here.
        for (const auto& row : result.rows) {
          const Cell& cell = row[i];
          if (cell.IsNull()) continue;
          columns[i].type = cell.kind == Cell::kInt    ? kovoFieldTypeBigInteger
                            : cell.kind == Cell::kReal ? kovoFieldTypeDouble
                                                       : kovoFieldTypeString;
          break;
        }
      }
      ComPtr<IFieldEdit> field;
      if (FAILED(hr = CreateObject(kFieldClass, &field))) return hr;
      field->put_Name(name.c_str());
      field->put_Type(columns[i].type);
      if (FAILED(hr = fields->AddField(field.As<IField>().Get()))) return hr;
    }
    std::vector<ComPtr<IRow>> rows;
    for (const auto& cells : result.rows) {
      ComPtr<IRowEdit> edit;
      if (FAILED(hr = CreateObject(kMemoryRowClass, &edit))) return hr;
      edit->putref_Fields(fields.As<IFields>().Get());
      ComPtr<IRow> row = edit.As<IRow>();
      for (size_t i = 0; i < cells.size(); ++i) {
        Variant v;
        if (cells[i].kind == Cell::kBlob && columns[i].type != kovoFieldTypeGeometry) {
          v = Variant::Null();  // a blob that is no shape has no value type here
        } else if (FAILED(hr = FieldValueOf(cells[i], columns[i].type, columns[i].sr.Get(), &v))) {
          return hr;
        }
        // Whole numbers of no known field come as 32 bits when they fit.
        if (v.vt == VT_I8 && v.llVal >= INT32_MIN && v.llVal <= INT32_MAX) v = Variant(static_cast<LONG>(v.llVal));
        // The narrowing goes value by value, not by column: 5 arrives as 32 bits while 3000000000
        // in the same column stays 64 bits, so callers must accept both.
        row->put_Value(static_cast<LONG>(i), &v);
      }
      rows.push_back(std::move(row));
    }
    return MemoryCursorOf(fields.As<IFields>().Get(), rows, out);
  }

  ComPtr<IWorkspace> workspace_;
  String tables_, subFields_, where_, prefix_, postfix_;
  BoundValues values_;
};

}  // namespace

HRESULT NewQueryDef(IWorkspace* workspace, IQueryDef** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<QueryDef> def = MakeComObject<QueryDef>();
  if (def) def->Init(workspace);
  return OutNew(std::move(def), out);
}

}  // namespace gdb_detail

// The query definition is not registered with these, because it is of use only with a workspace;
// NewQueryDef creates it.
QZ_REGISTER_CLASS(gdb_detail::QueryFilter, kQueryFilterClass, u"kovoGeoDatabase.QueryFilter");
QZ_REGISTER_CLASS(gdb_detail::AttributeIndex, kAttributeIndexClass, u"kovoGeoDatabase.Index");
QZ_REGISTER_CLASS(gdb_detail::TableSort, kTableSortClass, u"kovoGeoDatabase.TableSort");
