// Feature classes of a geodatabase workspace: their tables and catalogue rows, row buffers,
// insert, search and update cursors, row counts and deletion. The SQL is the same for every
// database; names go through the database's quoting (Database::Ident), values are bound.
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/geodatabase/DatasetHelper.h"
#include "platform/model/geodatabase/GdbInternal.h"

namespace gdb_detail {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using DefPtr = std::shared_ptr<const ClassDef>;

// Text types are the only ones that keep a length: ReadField gives them the default length when
// none is set and forces every other type to 0.
bool IsTextType(kovoFieldType t) {
  return t == kovoFieldTypeString || t == kovoFieldTypeGUID || t == kovoFieldTypeGlobalID || t == kovoFieldTypeXML;
}

// Field types a class can hold. ReadField turns any other type into E_NOTIMPL, so neither the DDL
// nor the catalogue gets to see one.
bool IsSupportedType(kovoFieldType t) {
  switch (t) {
    case kovoFieldTypeSmallInteger:
    case kovoFieldTypeInteger:
    case kovoFieldTypeSingle:
    case kovoFieldTypeDouble:
    case kovoFieldTypeString:
    case kovoFieldTypeDate:
    case kovoFieldTypeOID:
    case kovoFieldTypeGeometry:
    case kovoFieldTypeGUID:
    case kovoFieldTypeGlobalID:
    case kovoFieldTypeXML:
    case kovoFieldTypeBigInteger:
      return true;
    default:
      return false;
  }
}

// A default value as a DDL literal (DDL takes no parameters): texts quoted with their quotes
// doubled, numbers in their shortest exact form.
HRESULT DefaultLiteral(const Variant& v, std::string* out) {
  char buf[64];
  switch (v.vt) {
    case VT_BSTR: {
      // The explicit length carries embedded NULs into text, where the loop below refuses them. A
      // null BSTR has length 0 and ends up as the literal ''.
      const std::string text = String(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)).ToUtf8();
      std::string q = "'";
      for (char c : text) {
        if (c == '\0') return E_INVALIDARG;
        // SQL escapes a quote by doubling it: O'Brien becomes 'O''Brien'. Without this the literal
        // would end early and the rest would be read as SQL.
        if (c == '\'') q += '\'';
        q += c;
      }
      *out = q + "'";
      return S_OK;
    }
    case VT_I2:
      *out = std::to_string(v.iVal);
      return S_OK;
    case VT_I4:
      *out = std::to_string(v.lVal);
      return S_OK;
    case VT_I8:
      *out = std::to_string(v.llVal);
      return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      const double d = v.vt == VT_R4 ? v.fltVal : (v.vt == VT_R8 ? v.dblVal : v.date);
      // Infinities and NaN have no numeric literal, so they are refused before anything is
      // formatted.
      if (!std::isfinite(d)) return E_INVALIDARG;
      // Without a precision argument to_chars writes the shortest text that reads back as the same
      // double and ignores the locale, so the decimal mark is a point everywhere. Such a text fits
      // easily into 64 characters.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      *out = std::string(buf, r.ptr);
      // A whole number prints without a point, so 5 becomes 5.0 and stays a floating-point
      // literal; 0.25 and 1e+30 already show what they are and are left alone.
      if (out->find_first_of(".eE") == std::string::npos) *out += ".0";
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Builds one column definition, shared by CREATE TABLE in CreateClass and ADD COLUMN in AddField:
// quoted name, database type, then NOT NULL and DEFAULT where they apply. A required text field
// with default x ends in NOT NULL DEFAULT 'x'.
HRESULT ColumnSql(const Database& db, const FieldDef& f, std::string* out) {
  const std::string name = db.Ident(f.name);
  std::string sql = name + " " + db.ColumnType(f.type, name, f.length);
  // An OID column consists of its name and the database's own column type alone; ReadField has
  // already refused a default for it.
  if (f.type == kovoFieldTypeOID) {
    *out = sql;
    return S_OK;
  }
  if (!f.nullable) sql += " NOT NULL";
  if (f.defaultValue.vt != VT_EMPTY && f.defaultValue.vt != VT_NULL) {
    std::string literal;
    HRESULT hr = DefaultLiteral(f.defaultValue, &literal);
    if (FAILED(hr)) return hr;
    sql += " DEFAULT " + literal;
  }
  *out = sql;
  return S_OK;
}

// What a field object asks for, checked and completed (string length, default of the type).
HRESULT ReadField(const Connection& c, IField* field, FieldDef* f, ComPtr<IGeometryDef>& geometry) {
  // AddField passes its caller's pointer on unchecked, so this is where a null field is caught.
  if (!field) return E_POINTER;
  BString name, alias;
  VARIANT_BOOL nullable = VARIANT_TRUE;
  Variant dflt;
  HRESULT hr;
  if (FAILED(hr = field->get_Name(&name)) || FAILED(hr = field->get_AliasName(&alias)) ||
      FAILED(hr = field->get_Type(&f->type)) || FAILED(hr = field->get_Length(&f->length)) ||
      FAILED(hr = field->get_Precision(&f->precision)) || FAILED(hr = field->get_IsNullable(&nullable)) ||
      FAILED(hr = field->get_DefaultValue(&dflt)) || FAILED(hr = field->get_GeometryDef(geometry.ReleaseAndGetAddressOf())))
    return hr;
  f->name = name.ToString();
  f->alias = alias.IsEmpty() ? f->name : alias.ToString();
  // An OID field counts as nullable whatever the field object says, and its catalogue row records
  // it that way.
  f->nullable = nullable != VARIANT_FALSE || f->type == kovoFieldTypeOID;
  // The name is checked before it can reach any SQL text, where it stands as an identifier and
  // cannot be bound.
  if (FAILED(hr = c.CheckName(f->name))) return hr;
  if (!IsSupportedType(f->type)) return E_NOTIMPL;
  if (IsTextType(f->type) && f->length <= 0) f->length = kGdbDefaultStringLength;
  if (!IsTextType(f->type)) f->length = 0;
  // The default is converted to the field's own type here, so the DDL literal and the gdb_fields
  // row are both made from the same converted value. A text that cannot become a number fails now,
  // before any table is touched.
  if (dflt.vt != VT_EMPTY && dflt.vt != VT_NULL) {
    if (f->type == kovoFieldTypeOID || f->type == kovoFieldTypeGeometry) return E_INVALIDARG;
    if (FAILED(hr = ToFieldValue(dflt, f->type, &f->defaultValue))) return hr;
  }
  return S_OK;
}

// Writes the catalogue row of one field. Positions count from 0 in field order: CreateClass passes
// its loop index, AddField the current number of fields. The variant type of the default is stored
// beside its value and is VT_EMPTY when there is none.
HRESULT InsertFieldRow(Connection& c, const String& className, size_t position, const FieldDef& f) {
  Cell dflt;
  HRESULT hr = CellOf(f.defaultValue, &dflt);
  if (FAILED(hr)) return hr;
  return c.Run(
      "INSERT INTO gdb_fields(class, position, name, alias, type, length, precision, nullable, default_type, "
      "default_value) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Cell::Text(className), Cell::Int(static_cast<int64_t>(position)), Cell::Text(f.name), Cell::Text(f.alias),
       Cell::Int(f.type), Cell::Int(f.length), Cell::Int(f.precision), Cell::Int(f.nullable ? 1 : 0),
       Cell::Int(f.defaultValue.vt), std::move(dflt)});
}

// The value of a field as its column stores it.
HRESULT CellFor(const ClassDef& def, size_t field, const VARIANT& value, Cell* out) {
  const FieldDef& f = def.fields[field];
  // Plain values take two steps: ToFieldValue brings the value to the field's type, then CellOf
  // turns it into a bindable cell. Geometries skip both and are encoded below.
  if (f.type != kovoFieldTypeGeometry) {
    Variant v;
    HRESULT hr = ToFieldValue(value, f.type, &v);
    if (FAILED(hr)) return hr;
    return CellOf(v, out);
  }
  *out = Cell();
  // An empty or null value, like a null object pointer further down, is no error: the column gets
  // an empty cell.
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return S_OK;
  if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  if (!value.punkVal) return S_OK;
  // The variant only says that it holds an object, so the object itself is asked whether it is a
  // geometry.
  ComPtr<IGeometry> g = ComPtr<IGeometry>::QueryFrom(value.punkVal);
  if (!g) return DISP_E_TYPEMISMATCH;
  std::vector<uint8_t> bytes;
  // The encoding is given the class's shape type, not just the geometry, and its failure stops the
  // write.
  HRESULT hr = EncodeShape(g.Get(), def.shapeType, &bytes);
  if (FAILED(hr)) return hr;
  *out = Cell::Blob(std::move(bytes));
  return S_OK;
}

// " WHERE (<clause>)" for a filter's clause; the line break ends a comment the clause may close with.
std::string WhereOf(const std::string& clause) { return clause.empty() ? std::string() : " WHERE (" + clause + "\n)"; }

// ---- rows -----------------------------------------------------------------------------------

class Row final : public ComObject<IRow, IFeatureBuffer> {
 public:
  // values must hold one entry per field of def: the shape methods index it with def's shapeIndex
  // and do not check the size.
  void Init(DefPtr def, bool hasOid, LONG oid, std::vector<Variant> values) {
    def_ = std::move(def);
    hasOid_ = hasOid;
    oid_ = oid;
    values_ = std::move(values);
  }

  HRESULT get_HasOID(VARIANT_BOOL* has) override { return OutBool(hasOid_, has); }
  HRESULT get_OID(LONG* oid) override { return OutValue(oid_, oid); }
  HRESULT get_Fields(IFields** fields) override { return OutObject(def_->fieldsObject, fields); }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    // BufferValues and UpdateRow rely on this code: they read E_INVALIDARG as "no such position",
    // not as a failure.
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    return values_[static_cast<size_t>(index)].CopyTo(value);
  }
  HRESULT put_Value(LONG index, const VARIANT* value) override {
    if (!value) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_INVALIDARG;
    // The value is kept as given, with no check against the field's type. Conversion happens in
    // CellFor when a cursor writes the row, so a wrong type is reported there.
    return values_[static_cast<size_t>(index)].CopyFrom(value);
  }
  HRESULT get_Shape(IGeometry** shape) override {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    // A class without a geometry field, or a row without a shape, gives S_OK and a null pointer,
    // so callers must test the pointer as well as the result.
    if (def_->shapeIndex < 0) return S_OK;
    const Variant& v = values_[static_cast<size_t>(def_->shapeIndex)];
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return S_OK;
    ComPtr<IGeometry> g = ComPtr<IGeometry>::QueryFrom(v.punkVal);
    *shape = g.Detach();
    return S_OK;
  }
  HRESULT putref_Shape(IGeometry* shape) override {
    if (def_->shapeIndex < 0) return E_FAIL;
    // A null shape resets the value to VT_EMPTY. On insert the column is then left out and takes
    // its default; on update it is set to an empty cell.
    values_[static_cast<size_t>(def_->shapeIndex)] = shape ? Variant(static_cast<IUnknown*>(shape)) : Variant();
    return S_OK;
  }

 private:
  // The definition the row was made with. Sharing it keeps field order and shapeIndex matched to
  // values_ even after the class has changed.
  DefPtr def_;
  std::vector<Variant> values_;
  LONG oid_ = -1;
  bool hasOid_ = false;
};

// Returns null when the object cannot be created; callers have to handle that.
ComPtr<Row> MakeRow(DefPtr def, bool hasOid, LONG oid, std::vector<Variant> values) {
  ComPtr<Row> row = MakeComObject<Row>();
  if (row) row->Init(std::move(def), hasOid, oid, std::move(values));
  return row;
}

// The values of any row buffer, one per field of def (positions it lacks are VT_EMPTY).
HRESULT BufferValues(IRowBuffer* buffer, const ClassDef& def, std::vector<Variant>* out) {
  out->assign(def.fields.size(), Variant());
  for (size_t i = 0; i < def.fields.size(); ++i) {
    Variant v;
    HRESULT hr = buffer->get_Value(static_cast<LONG>(i), &v);
    // A buffer made before a field was added is shorter than the class: with 3 values and 4
    // fields, position 3 ends the loop and stays VT_EMPTY, so an insert uses that column's
    // default.
    if (hr == E_INVALIDARG) break;
    if (FAILED(hr)) return hr;
    (*out)[i] = std::move(v);
  }
  return S_OK;
}

// ---- cursors --------------------------------------------------------------------------------

struct FetchedRow {
  // The full 64-bit row id, which UpdateCursor uses to find the row again. The Row object shows it
  // only as a LONG.
  int64_t rowid;
  ComPtr<Row> row;
};

// Reads every row that matches the filter at once, so no read stays open on the database.
HRESULT Fetch(Connection& c, const DefPtr& def, IQueryFilter* filter, std::vector<FetchedRow>* out) {
  Database& db = c.Db();
  // The row id is selected first, ahead of the fields, so that classes without an OID field can be
  // updated and deleted from too. Field i is therefore found in cells[i + 1].
  std::string sql = "SELECT " + def->rowId;
  for (const FieldDef& f : def->fields) sql += ", " + db.Ident(f.name);
  std::string clause;
  std::vector<Cell> values;
  HRESULT hr = FilterValues(filter, &clause, &values);
  if (FAILED(hr)) return hr;
  // Ordering by row id makes the sequence of rows repeatable. Only the filter's values are bound;
  // its clause goes into the text as it is.
  sql += " FROM " + db.Ident(def->name) + WhereOf(clause) + " ORDER BY " + def->rowId;
  Result result;
  if (FAILED(hr = c.Run(sql, values, &result))) return hr;
  for (const std::vector<Cell>& cells : result.rows) {
    std::vector<Variant> row(def->fields.size());
    for (size_t i = 0; i < def->fields.size(); ++i) {
      if (FAILED(hr = FieldValueOf(cells[i + 1], def->fields[i].type, def->spatialReference.Get(), &row[i]))) return hr;
    }
    const int64_t rowid = cells[0].i;
    // The row id is handed over in either case, but HasOID is true only if the class has an OID
    // field.
    ComPtr<Row> r = MakeRow(def, def->oidIndex >= 0, static_cast<LONG>(rowid), std::move(row));
    if (!r) return E_OUTOFMEMORY;
    out->push_back({rowid, std::move(r)});
  }
  return S_OK;
}

// Steps through rows that Fetch has already read. The template arguments add interfaces to the
// same object, which is how UpdateCursor offers IUpdateCursor beside ICursor.
template <class... More>
class RowCursor : public ComObject<ICursor, More...> {
 public:
  void Init(ConnectionPtr c, DefPtr def, std::vector<FetchedRow> rows) {
    c_ = std::move(c);
    def_ = std::move(def);
    rows_ = std::move(rows);
  }
  HRESULT NextRow(IRow** row) override {
    if (!row) return E_POINTER;
    *row = nullptr;
    Lock lock(c_->Mutex());
    // The rows are in memory, but a cursor still refuses to go on once the connection's check
    // fails.
    HRESULT hr = c_->Check();
    if (FAILED(hr)) return hr;
    // The end is S_FALSE with a null row. current_ is not moved, so an update cursor still stands
    // on the last row delivered.
    if (next_ >= rows_.size()) return S_FALSE;
    // The first call sets current_ to 0 and next_ to 1. The cursor keeps its own reference to the
    // row, so the caller gets a second one and shares the same Row object.
    current_ = next_++;
    *row = static_cast<IRow*>(rows_[current_].row.Get());
    (*row)->AddRef();
    return S_OK;
  }
  HRESULT get_Fields(IFields** fields) override { return OutObject(def_->fieldsObject, fields); }

 protected:
  ConnectionPtr c_;
  DefPtr def_;
  std::vector<FetchedRow> rows_;
  size_t next_ = 0;
  // SIZE_MAX is never below rows_.size(), so an update or delete before the first NextRow fails in
  // Current().
  size_t current_ = SIZE_MAX;
};

class SearchCursor final : public RowCursor<> {};

class UpdateCursor final : public RowCursor<IUpdateCursor> {
 public:
  // Writes to the row last delivered by NextRow. The row passed in supplies only the values, and
  // its own OID plays no part in choosing the target.
  HRESULT UpdateRow(IRow* row) override {
    if (!row) return E_POINTER;
    Lock lock(c_->Mutex());
    HRESULT hr = Current();
    if (FAILED(hr)) return hr;
    Database& db = c_->Db();
    std::string sql;
    std::vector<Cell> values;
    for (size_t i = 0; i < def_->fields.size(); ++i) {
      // The OID is never assigned; the row is found by its row id in the WHERE clause.
      if (def_->fields[i].type == kovoFieldTypeOID) continue;
      // Names and cells are added in step because the placeholders are matched by position. For
      // fields a and b the list is a = ?, b = ?, and the row id comes last for the WHERE clause.
      sql += (sql.empty() ? "" : ", ") + db.Ident(def_->fields[i].name) + " = ?";
      Variant v;
      hr = row->get_Value(static_cast<LONG>(i), &v);
      // A position the row lacks still has its column in the SET list, with an empty value; it
      // does not keep what is stored.
      if (hr == E_INVALIDARG) v = Variant();
      else if (FAILED(hr)) return hr;
      Cell cell;
      if (FAILED(hr = CellFor(*def_, i, v, &cell))) return hr;
      values.push_back(std::move(cell));
    }
    // A class whose only field is the OID has nothing to set, and an UPDATE with an empty SET list
    // would not be valid SQL.
    if (sql.empty()) return S_OK;
    values.push_back(Cell::Int(rows_[current_].rowid));
    const std::string update = "UPDATE " + db.Ident(def_->name) + " SET " + sql + " WHERE " + def_->rowId + " = ?";
    return c_->InWriteTransaction([&] { return c_->Run(update, values); });
  }
  // Deletes the current row from the table only. It stays in rows_ and the position does not move,
  // so NextRow carries on with the row after it.
  HRESULT DeleteRow() override {
    Lock lock(c_->Mutex());
    HRESULT hr = Current();
    if (FAILED(hr)) return hr;
    const std::string sql = "DELETE FROM " + c_->Db().Ident(def_->name) + " WHERE " + def_->rowId + " = ?";
    return c_->InWriteTransaction([&] { return c_->Run(sql, {Cell::Int(rows_[current_].rowid)}); });
  }

 private:
  HRESULT Current() const {
    HRESULT hr = c_->Check();
    if (FAILED(hr)) return hr;
    return current_ < rows_.size() ? S_OK : E_FAIL;
  }
};

// Keeps the class's name, not its definition: InsertRow and Flush load the class each time and so
// see fields added while the cursor is open.
class InsertCursor final : public ComObject<IInsertCursor> {
 public:
  void Init(ConnectionPtr c, String className, bool buffering) {
    c_ = std::move(c);
    className_ = std::move(className);
    buffering_ = buffering;
  }
  // Buffered rows get a last chance to be written when the cursor is released. The result is lost
  // here and an exception must not leave a destructor, so a caller who needs to know the outcome
  // has to call Flush first.
  ~InsertCursor() override {
    try {
      if (!pending_.empty()) Flush();
    } catch (...) {
    }
  }

  HRESULT InsertRow(IRowBuffer* buffer, VARIANT* id) override {
    if (!buffer) return E_POINTER;
    // Cleared first, so the id stays VT_EMPTY on failure and also for a buffered row, which has no
    // row id yet.
    if (id) VariantInit(id);
    Lock lock(c_->Mutex());
    DefPtr def;
    HRESULT hr = c_->LoadClass(className_, &def);
    if (FAILED(hr)) return hr;
    std::vector<Variant> values;
    // The values are taken out of the buffer now, so the caller can fill the same buffer again for
    // the next row.
    if (FAILED(hr = BufferValues(buffer, *def, &values))) return hr;
    // Buffered values are neither converted nor written here; a value of the wrong type comes to
    // light only in Flush.
    if (buffering_) {
      pending_.push_back(std::move(values));
      return S_OK;
    }
    int64_t rowid = 0;
    if (FAILED(hr = c_->InWriteTransaction([&] { return Write(*def, values, &rowid); }))) return hr;
    if (id) {
      id->vt = VT_I4;
      id->lVal = static_cast<LONG>(rowid);
    }
    return S_OK;
  }

  HRESULT Flush() override {
    Lock lock(c_->Mutex());
    // With nothing to write, the call still reports whether the connection is usable.
    if (pending_.empty()) return c_->Check();
    DefPtr def;
    HRESULT hr = c_->LoadClass(className_, &def);
    // Returning here leaves pending_ as it is, so these rows are tried again by a later Flush or
    // by the destructor. Once the transaction has been attempted they are dropped.
    if (FAILED(hr)) return hr;
    // All pending rows share one transaction. The first row that fails ends the loop, and its code
    // becomes the result of the whole batch.
    hr = c_->InWriteTransaction([&] {
      for (const auto& values : pending_) {
        int64_t rowid = 0;
        HRESULT r = Write(*def, values, &rowid);
        if (FAILED(r)) return r;
      }
      return S_OK;
    });
    // Rows that failed are not kept for a later try: the caller learns of them here.
    pending_.clear();
    return hr;
  }

 private:
  // Fields left VT_EMPTY are not named, so they take their column's default.
  HRESULT Write(const ClassDef& def, const std::vector<Variant>& values, int64_t* rowid) {
    Database& db = c_->Db();
    std::string names, marks;
    std::vector<Cell> cells;
    // Both limits matter: a row buffered while the class had 3 fields has 3 values even if the
    // class has 4 by the time of Flush. The missing field is simply not named.
    for (size_t i = 0; i < def.fields.size() && i < values.size(); ++i) {
      // VT_NULL is not skipped: it is named and bound, so it overrides the column's default where
      // VT_EMPTY would accept it. The OID is left to the database.
      if (def.fields[i].type == kovoFieldTypeOID || values[i].vt == VT_EMPTY) continue;
      names += (names.empty() ? "" : ", ") + db.Ident(def.fields[i].name);
      marks += marks.empty() ? "?" : ", ?";
      Cell cell;
      HRESULT hr = CellFor(def, i, values[i], &cell);
      if (FAILED(hr)) return hr;
      cells.push_back(std::move(cell));
    }
    // Two set fields give (a, b) VALUES (?, ?). With none, DEFAULT VALUES is needed because SQL
    // allows no empty column list. RETURNING brings the new row id back from the same statement.
    const std::string sql = "INSERT INTO " + db.Ident(def.name) +
                            (cells.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")") +
                            " RETURNING " + def.rowId;
    Result result;
    HRESULT hr = c_->Run(sql, cells, &result);
    if (FAILED(hr)) return hr;
    *rowid = result.rows.empty() || result.rows[0].empty() ? 0 : result.rows[0][0].i;
    return S_OK;
  }

  ConnectionPtr c_;
  String className_;
  bool buffering_ = false;
  std::vector<std::vector<Variant>> pending_;
};

// ---- the class ------------------------------------------------------------------------------

class FeatureClass final : public ComObject<IFeatureClass, ITable, IDataset, IDatasetHelperOwner> {
 public:
  // Only the name is kept. Methods that need the definition load it when called, so this object
  // follows changes made through others.
  void Init(ConnectionPtr c, ComPtr<IWorkspace> workspace, String name) {
    c_ = std::move(c);
    workspace_ = std::move(workspace);
    name_ = std::move(name);
  }

  HRESULT get_Name(BSTR* name) override {
    return WithDef([&](const DefPtr& def) { return OutText(def->name.view(), name); });
  }
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    return WithDef([&](const DefPtr& def) { return OutObject(def->fieldsObject, fields); });
  }
  // An unknown field is not a failure: the result is S_FALSE, which passes SUCCEEDED, and the
  // position is -1.
  HRESULT FindField(const OLECHAR* name, LONG* position) override {
    if (!position) return E_POINTER;
    *position = -1;
    return WithDef([&](const DefPtr& def) {
      *position = def->Find(name);
      return *position >= 0 ? S_OK : S_FALSE;
    });
  }
  HRESULT get_ShapeFieldName(BSTR* name) override {
    return WithDef([&](const DefPtr& def) { return OutText(def->shapeField.view(), name); });
  }
  HRESULT get_ShapeType(kovoGeometryType* type) override {
    if (!type) return E_POINTER;
    return WithDef([&](const DefPtr& def) { return OutValue(def->shapeType, type); });
  }

  HRESULT AddField(IField* field) override {
    FieldDef f;
    ComPtr<IGeometryDef> geometry;
    Lock lock(c_->Mutex());
    HRESULT hr = c_->Check();
    if (FAILED(hr) || FAILED(hr = ReadField(*c_, field, &f, geometry))) return hr;
    // OID and geometry fields can be given only when the class is created.
    if (f.type == kovoFieldTypeOID || f.type == kovoFieldTypeGeometry) return E_INVALIDARG;
    std::string column;
    // The column text is built before the transaction, so a default that cannot be written as a
    // literal is refused before the database is touched.
    if (FAILED(hr = ColumnSql(c_->Db(), f, &column))) return hr;
    hr = c_->InWriteTransaction([&] {
      DefPtr def;
      HRESULT r = c_->LoadClass(name_, &def);
      if (FAILED(r)) return r;
      // Another connection may have added it between our look and our write lock.
      const LONG at = def->Find(f.name.c_str());
      // Only the type is compared. A field of the same name and type counts as success even if its
      // length, alias or default differ, and nothing is changed.
      if (at >= 0) return def->fields[static_cast<size_t>(at)].type == f.type ? S_OK : GDB_E_EXISTS;
      if (FAILED(r = c_->Run("ALTER TABLE " + c_->Db().Ident(def->name) + " ADD COLUMN " + column, {}))) return r;
      // Positions count from 0, so the present number of fields is the next free one: fields 0 to
      // 2 exist, the new one becomes 3.
      if (FAILED(r = InsertFieldRow(*c_, def->name, def->fields.size(), f))) return r;
      return c_->Db().SchemaChanged();
    });
    // Done on success and failure alike, so that later calls load the class afresh.
    c_->ForgetClasses();
    return hr;
  }

  HRESULT AddIndex(IIndex* index) override {
    if (!index) return E_POINTER;
    BString name;
    ComPtr<IFields> fields;
    VARIANT_BOOL unique = VARIANT_FALSE;
    HRESULT hr;
    if (FAILED(hr = index->get_Name(&name)) || FAILED(hr = index->get_Fields(&fields)) ||
        FAILED(hr = index->get_IsUnique(&unique)))
      return hr;
    if (!fields) return E_INVALIDARG;
    Lock lock(c_->Mutex());
    if (FAILED(hr = c_->Check()) || FAILED(hr = c_->CheckName(name.ToString()))) return hr;
    DefPtr def;
    if (FAILED(hr = c_->LoadClass(name_, &def))) return hr;
    Database& db = c_->Db();
    LONG n = 0;
    fields->get_FieldCount(&n);
    // n starts at 0, so a count that was never set is refused here together with an empty list.
    if (n < 1) return E_INVALIDARG;
    std::string columns;
    String list;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IField> f;
      BString fname;
      if (FAILED(hr = fields->get_Field(i, &f)) || !f || FAILED(hr = f->get_Name(&fname))) return FAILED(hr) ? hr : E_INVALIDARG;
      // The index's field objects supply names only. Each must exist in the class, and the class's
      // own spelling goes into both lists.
      const LONG at = def->Find(fname);
      if (at < 0) return E_INVALIDARG;
      const String& stored = def->fields[static_cast<size_t>(at)].name;
      columns += (columns.empty() ? "" : ", ") + db.Ident(stored);
      // The catalogue keeps plain names joined by a bare comma, such as A,B, while columns holds
      // the quoted names for the SQL.
      list += (list.IsEmpty() ? String() : String(u",")) + stored;
    }
    hr = c_->InWriteTransaction([&] {
      // Both statements let an existing name pass, so repeating the call succeeds. An index that
      // already has this name is kept, even if it covers other fields.
      HRESULT r = c_->Run(std::string(unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS " +
                              db.Ident(name.ToString()) + " ON " + db.Ident(def->name) + " (" + columns + ")",
                          {});
      if (FAILED(r)) return r;
      Result added;
      r = c_->Run("INSERT INTO gdb_indexes(name, class, fields, is_unique) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
                  {Cell::Text(name.ToString()), Cell::Text(def->name), Cell::Text(list), Cell::Int(unique ? 1 : 0)},
                  &added);
      if (FAILED(r)) return r;
      // The schema is reported as changed only if a catalogue row was really added.
      return added.changes ? db.SchemaChanged() : S_OK;
    });
    c_->ForgetClasses();
    return hr;
  }

  HRESULT CreateFeatureBuffer(IFeatureBuffer** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    // The buffer starts with every value VT_EMPTY, no OID and id -1. Fields the caller never sets
    // take their column's default on insert.
    return WithDef([&](const DefPtr& def) {
      return OutNew(MakeRow(def, false, -1, std::vector<Variant>(def->fields.size())), buffer);
    });
  }

  HRESULT Insert(VARIANT_BOOL useBuffering, IInsertCursor** cursor) override {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    // Loading the class first makes a missing class fail here and not at the first InsertRow.
    return WithDef([&](const DefPtr& def) {
      ComPtr<InsertCursor> made = MakeComObject<InsertCursor>();
      if (made) made->Init(c_, def->name, useBuffering != VARIANT_FALSE);
      return OutNew(std::move(made), cursor);
    });
  }

  // The flag has no effect here or in Update: each row is a separate object, so rows stay valid
  // after the cursor moves on.
  HRESULT Search(IQueryFilter* filter, VARIANT_BOOL, ICursor** cursor) override {
    return Open<SearchCursor>(filter, cursor);
  }
  HRESULT Update(IQueryFilter* filter, VARIANT_BOOL, ICursor** cursor) override {
    return Open<UpdateCursor>(filter, cursor);
  }

  HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    // The clause is built the same way as in Fetch, so the count and a search with the same filter
    // select the same rows.
    return WithDef([&](const DefPtr& def) {
      std::string clause;
      std::vector<Cell> values;
      HRESULT hr = FilterValues(filter, &clause, &values);
      if (FAILED(hr)) return hr;
      Result result;
      hr = c_->Run("SELECT COUNT(*) FROM " + c_->Db().Ident(def->name) + WhereOf(clause), values, &result);
      if (FAILED(hr)) return hr;
      *count = result.rows.empty() ? 0 : result.rows[0][0].i;
      return S_OK;
    });
  }

  HRESULT get_Workspace(IWorkspace** workspace) override { return OutObject(workspace_, workspace); }
  HRESULT get_FullName(IUnknown** name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return S_FALSE;
  }
  HRESULT Delete() override {
    // Deletion goes through the workspace, not straight to DropClass; a workspace without this
    // interface cannot delete classes.
    ComPtr<IClassDeletion> deletion = workspace_.As<IClassDeletion>();
    if (!deletion) return E_NOTIMPL;
    String name;
    // Takes the stored name and fails if the class is already gone. The lock taken here is
    // released before the workspace is called.
    HRESULT hr = WithDef([&](const DefPtr& def) {
      name = def->name;
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    return deletion->DeleteClass(name);
  }

  HRESULT get_DatasetHelper(IUnknown** helper) override {
    HRESULT hr = OutObject(helper_, helper);
    // S_FALSE tells a helper that was never set from one that is returned.
    return SUCCEEDED(hr) && !helper_ ? S_FALSE : hr;
  }
  HRESULT putref_DatasetHelper(IUnknown* helper) override { return PutValue(helper_, helper); }

 private:
  template <class Body>
  HRESULT WithDef(Body body) {
    // The lock is held while body runs, so the definition and the SQL built from it belong
    // together. The mutex is recursive, so body may call code that locks it again.
    Lock lock(c_->Mutex());
    DefPtr def;
    HRESULT hr = c_->LoadClass(name_, &def);
    if (FAILED(hr)) return hr;
    return body(def);
  }
  template <class C>
  HRESULT Open(IQueryFilter* filter, ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    return WithDef([&](const DefPtr& def) {
      std::vector<FetchedRow> rows;
      // All matching rows are read before the cursor exists, so changes made later do not show up
      // in it, and a bad filter fails here, not in NextRow.
      HRESULT hr = Fetch(*c_, def, filter, &rows);
      if (FAILED(hr)) return hr;
      ComPtr<C> made = MakeComObject<C>();
      if (made) made->Init(c_, def, std::move(rows));
      return OutNew(std::move(made), cursor);
    });
  }

  ConnectionPtr c_;
  ComPtr<IWorkspace> workspace_;
  String name_;
  ComPtr<IUnknown> helper_;  // this object's own, not stored in the geodatabase
};

}  // namespace

HRESULT OpenClass(const ConnectionPtr& connection, IWorkspace* workspace, const String& name, IFeatureClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Lock lock(connection->Mutex());
  HRESULT hr = connection->Check();
  if (FAILED(hr) || FAILED(hr = connection->CheckName(name))) return hr;
  DefPtr def;
  if (FAILED(hr = connection->LoadClass(name, &def))) return hr;
  ComPtr<FeatureClass> fc = MakeComObject<FeatureClass>();
  // The object gets the name as the catalogue spells it, which may differ from what the caller
  // typed.
  if (fc) fc->Init(connection, workspace, def->name);
  return OutNew(std::move(fc), out);
}

HRESULT CreateClass(const ConnectionPtr& connection, IWorkspace* workspace, const String& name, IFields* fields,
                    const String& shapeFieldName, const String& configKeyword, LONG featureType, IFeatureClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!fields) return E_POINTER;
  Lock lock(connection->Mutex());
  HRESULT hr = connection->Check();
  if (FAILED(hr) || FAILED(hr = connection->CheckName(name))) return hr;
  LONG n = 0;
  if (FAILED(hr = fields->get_FieldCount(&n))) return hr;
  if (n < 1) return E_INVALIDARG;
  Database& db = connection->Db();
  std::vector<FieldDef> defs(static_cast<size_t>(n));
  std::string columns;
  ComPtr<IGeometryDef> shapeDef;
  String shapeField;
  int oids = 0;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IField> field;
    if (FAILED(hr = fields->get_Field(i, &field))) return hr;
    ComPtr<IGeometryDef> geometry;
    FieldDef& f = defs[static_cast<size_t>(i)];
    if (FAILED(hr = ReadField(*connection, field.Get(), &f, geometry))) return hr;
    // Names are compared without regard to case, so Name and NAME in one class are refused.
    for (LONG j = 0; j < i; ++j)
      if (defs[static_cast<size_t>(j)].name.EqualsNoCase(f.name.c_str())) return E_INVALIDARG;
    // The counter rises only for OID fields, so the second one makes it 2 and is refused.
    if (f.type == kovoFieldTypeOID && ++oids > 1) return E_INVALIDARG;
    if (f.type == kovoFieldTypeGeometry) {
      // At most one geometry field is allowed, and it must bring its geometry definition, from
      // which shape type and spatial reference are read below.
      if (shapeDef || !geometry) return E_INVALIDARG;
      shapeDef = geometry;
      shapeField = f.name;
    }
    std::string column;
    if (FAILED(hr = ColumnSql(db, f, &column))) return hr;
    columns += (columns.empty() ? "" : ", ") + column;
  }
  // The two names must agree only if both are present; a shape field name for a class without a
  // geometry field is ignored.
  if (!shapeField.IsEmpty() && !shapeFieldName.IsEmpty() && !shapeField.EqualsNoCase(shapeFieldName.c_str()))
    return E_INVALIDARG;
  // Without an OID field, a database that needs a row id column of its own gets one. It goes into
  // the DDL but not into defs, so it has no gdb_fields row.
  if (!oids && !db.HiddenRowIdColumn().empty()) columns += ", " + db.HiddenRowIdColumn();

  kovoGeometryType shapeType = kovoGeometryNull;
  LONG code = 0;
  BString wkt;
  // NAN marks a bound that is not known; it is stored as an empty cell, so it cannot be mistaken
  // for a real bound of 0.
  double domain[4] = {NAN, NAN, NAN, NAN};
  if (shapeDef) {
    shapeDef->get_GeometryType(&shapeType);
    ComPtr<ISpatialReference> sr;
    shapeDef->get_SpatialReference(&sr);
    if (sr) {
      sr->get_FactoryCode(&code);
      if (auto text = sr.As<ISpatialReferenceText>()) text->ExportToWkt(&wkt);
      sr->GetDomain(&domain[0], &domain[1], &domain[2], &domain[3]);
    }
  }

  hr = connection->InWriteTransaction([&] {
    Result exists;
    // Both sides are lowered, so Roads is refused if roads exists. Asking inside the transaction
    // leaves no gap between this look and the CREATE TABLE.
    HRESULT r = connection->Run("SELECT 1 FROM gdb_classes WHERE lower(name) = lower(?)", {Cell::Text(name)}, &exists);
    if (FAILED(r)) return r;
    if (!exists.rows.empty()) return GDB_E_EXISTS;
    if (FAILED(r = connection->Run("CREATE TABLE " + db.Ident(name) + " (" + columns + ")", {})))
      return r == GDB_E_SQL ? GDB_E_EXISTS : r;  // a table the catalogue does not know (ours, or the database's)
    // The order must follow the column list of the INSERT: six values here, four domain bounds and
    // the keyword make the eleven placeholders.
    std::vector<Cell> values = {Cell::Text(name), Cell::Int(featureType),
                                shapeField.IsEmpty() ? Cell() : Cell::Text(shapeField), Cell::Int(shapeType),
                                Cell::Int(code), wkt.IsEmpty() ? Cell() : Cell::Text(wkt.ToString())};
    for (double d : domain) values.push_back(std::isfinite(d) ? Cell::Real(d) : Cell());
    values.push_back(Cell::Text(configKeyword));
    r = connection->Run(std::string("INSERT INTO gdb_classes(name, feature_type, shape_field, geometry_type, srs_code, "
                                    "srs_wkt, ") +
                            db.DomainColumns() + ", config_keyword) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        values);
    // r still holds the result of the class row, so no field is written if that failed, and the
    // first field that fails ends the loop.
    for (size_t i = 0; i < defs.size() && SUCCEEDED(r); ++i) r = InsertFieldRow(*connection, name, i, defs[i]);
    if (FAILED(r)) return r;
    return db.SchemaChanged();
  });
  connection->ForgetClasses();
  if (FAILED(hr)) return hr;
  // The new class is opened from its catalogue rows like any other. OpenClass takes the lock
  // again, which the recursive mutex permits. If opening fails, the class has still been created.
  return OpenClass(connection, workspace, name, out);
}

HRESULT DropClass(const ConnectionPtr& connection, const String& name) {
  Lock lock(connection->Mutex());
  HRESULT hr = connection->Check();
  if (FAILED(hr)) return hr;
  hr = connection->InWriteTransaction([&] {
    DefPtr def;
    HRESULT r = connection->LoadClass(name, &def);
    if (FAILED(r)) return r;
    // The deletes below compare names exactly, unlike the check in CreateClass, so they need the
    // stored spelling and not the caller's.
    const std::vector<Cell> stored = {Cell::Text(def->name)};
    // The table and its catalogue rows go in one transaction, with the class row last. The first
    // failure skips the remaining steps and is returned.
    if (FAILED(r = connection->Run("DROP TABLE " + connection->Db().Ident(def->name), {})) ||
        FAILED(r = connection->Run("DELETE FROM gdb_indexes WHERE class = ?", stored)) ||
        FAILED(r = connection->Run("DELETE FROM gdb_fields WHERE class = ?", stored)) ||
        FAILED(r = connection->Run("DELETE FROM gdb_classes WHERE name = ?", stored)))
      return r;
    return connection->Db().SchemaChanged();
  });
  connection->ForgetClasses();
  return hr;
}

}  // namespace gdb_detail
