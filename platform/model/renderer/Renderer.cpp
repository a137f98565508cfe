// The three renderers: plain holders of what they draw with.
#include "platform/model/renderer/Renderer.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"

namespace renderer {
namespace {

// Keeps the drawing settings of three kinds of feature renderer in memory and hands them back
// through COM interfaces; nothing here draws, evaluates an expression or classifies a value. A
// template base holds the draw phases and rotation, and each concrete class adds its own symbols
// and texts, grouped in a shared entry struct. Callers size the field and class lists before
// filling them by index, while unique values are appended one by one and then looked up by their
// text. Setters check ranges and flag bits, not whether separate settings agree with each other.
constexpr LONG kAllPhases = kovoDrawPhaseGeography | kovoDrawPhaseAnnotation | kovoDrawPhaseSelection;
constexpr LONG kAllAxes = kovoRotationAxisX | kovoRotationAxisY | kovoRotationAxisZ;

// The sign is tested before the cast, so the comparison is between two unsigned values. A list of
// 3 accepts 0 to 2; an empty list accepts no index.
bool InRange(LONG index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// Resizes a list, E_OUTOFMEMORY when it can't grow.
template <class List>
HRESULT Resize(List& list, LONG count) {
  // Callers must refuse a negative count first: cast to size_t, -1 becomes an enormous size and
  // would come back as E_OUTOFMEMORY instead of E_INVALIDARG. Growing keeps the existing elements
  // and adds default ones; shrinking destroys the tail along with what it holds.
  try {
    list.resize(static_cast<size_t>(count));
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Exceptions must not cross the COM boundary, so both ways a vector can refuse to grow become
    // an HRESULT: no memory here, and a count above max_size below.
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
}

// What every renderer answers besides its own interface: its draw phases and its rotation.
template <class... Interfaces>
class RendererBase : public ComObject<IFeatureRenderer, IRenderPhases, IRotationRenderer, Interfaces...> {
 public:
  HRESULT get_RenderPhase(kovoDrawPhase phase, VARIANT_BOOL* draws) override {
    // A bit test, so a combined argument answers true when one of its bits is set: with phases_ 2,
    // asking for 6 gives true. Asking for 0 gives false.
    return OutBool((phases_ & phase) != 0, draws);
  }
  HRESULT put_RenderPhases(LONG phases) override {
    // The three flags make the mask 7, so 5 passes and 8 is refused, as is a negative number
    // because of its high bits. 0 passes and leaves a renderer that draws in no phase.
    if (phases & ~kAllPhases) return E_INVALIDARG;
    phases_ = phases;
    return S_OK;
  }
  HRESULT get_RenderPhases(LONG* phases) override { return OutValue(phases_, phases); }

  HRESULT GetRotationExpressions(BSTR* x, BSTR* y, BSTR* z) override {
    // All three pointers are checked before the first write, and all three outputs are cleared
    // before the first text is made. The cleanup below depends on that, since it frees each output
    // whether or not it was reached.
    if (!x || !y || !z) return E_POINTER;
    *x = *y = *z = nullptr;
    HRESULT hr = OutText(rotation_[0].view(), x);
    if (SUCCEEDED(hr)) hr = OutText(rotation_[1].view(), y);
    if (SUCCEEDED(hr)) hr = OutText(rotation_[2].view(), z);
    // All or nothing: if y fails after x succeeded, x is freed and nulled, so the caller never
    // owns part of a result. SysFreeString ignores null, which covers the outputs not yet filled.
    if (FAILED(hr)) {
      for (BSTR* b : {x, y, z}) {
        SysFreeString(*b);
        *b = nullptr;
      }
    }
    return hr;
  }
  HRESULT SetRotationExpressions(const OLECHAR* x, const OLECHAR* y, const OLECHAR* z) override {
    // The texts are stored as given, without parsing. They don't touch rotationAxes_, so an
    // expression set here is not marked as used until put_RotationAxes names its axis.
    rotation_[0] = x;
    rotation_[1] = y;
    rotation_[2] = z;
    return S_OK;
  }
  HRESULT get_RotationType(kovoRotationType* type) override { return OutValue(rotationType_, type); }
  HRESULT put_RotationType(kovoRotationType type) override {
    // The enum has a fixed int32_t base, so a caller can pass a number that is no enumerator; both
    // valid values are therefore named explicitly.
    if (type != kovoRotateSymbolGeographic && type != kovoRotateSymbolArithmetic) return E_INVALIDARG;
    return PutValue(rotationType_, type);
  }
  HRESULT get_RotationAxes(LONG* axes) override { return OutValue(rotationAxes_, axes); }
  HRESULT put_RotationAxes(LONG axes) override {
    // The mask is again 7: Y and Z together (6) pass, 8 does not.
    if (axes & ~kAllAxes) return E_INVALIDARG;
    return PutValue(rotationAxes_, axes);
  }

 private:
  LONG phases_ = kovoDrawPhaseGeography;
  String rotation_[3];
  kovoRotationType rotationType_ = kovoRotateSymbolArithmetic;
  LONG rotationAxes_ = 0;
};

// A symbol with the texts a legend shows for it.
struct Entry {
  // One entry serves the simple renderer, each unique value, each class and the exclusion class.
  // The symbol may be null.
  ComPtr<ISymbol> symbol;
  String label;
  String description;
};

class SimpleRenderer final : public RendererBase<ISimpleRenderer> {
 public:
  HRESULT get_Symbol(ISymbol** symbol) override { return OutObject(entry_.symbol, symbol); }
  HRESULT putref_Symbol(ISymbol* symbol) override { return PutValue(entry_.symbol, symbol); }
  HRESULT get_Label(BSTR* label) override { return OutText(entry_.label.view(), label); }
  HRESULT put_Label(const OLECHAR* label) override { return PutValue(entry_.label, label); }
  HRESULT get_Description(BSTR* text) override { return OutText(entry_.description.view(), text); }
  HRESULT put_Description(const OLECHAR* text) override { return PutValue(entry_.description, text); }

 private:
  Entry entry_;
};

// Fields, delimiter and values are stored independently. Changing the fields or the delimiter
// neither rebuilds nor removes existing entries, and this class never joins field texts itself:
// callers pass the value already joined, in the same form for adding and for looking up.
class UniqueValueRenderer final : public RendererBase<IUniqueValueRenderer> {
 public:
  HRESULT get_FieldCount(LONG* count) override { return OutCount(fields_, count); }
  HRESULT put_FieldCount(LONG count) override {
    // A new renderer has no fields, so this must be called before put_Field. Going from 3 to 1 and
    // back to 3 leaves fields 1 and 2 empty.
    if (count < 0 || count > 3) return E_INVALIDARG;
    return Resize(fields_, count);
  }
  HRESULT get_Field(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return InRange(index, fields_.size()) ? OutText(fields_[static_cast<size_t>(index)].view(), name) : E_INVALIDARG;
  }
  HRESULT put_Field(LONG index, const OLECHAR* name) override {
    if (!InRange(index, fields_.size())) return E_INVALIDARG;
    return PutValue(fields_[static_cast<size_t>(index)], name);
  }
  HRESULT get_FieldDelimiter(BSTR* delimiter) override { return OutText(delimiter_.view(), delimiter); }
  HRESULT put_FieldDelimiter(const OLECHAR* delimiter) override { return PutValue(delimiter_, delimiter); }
  HRESULT get_DefaultSymbol(ISymbol** symbol) override { return OutObject(defaultSymbol_, symbol); }
  HRESULT putref_DefaultSymbol(ISymbol* symbol) override { return PutValue(defaultSymbol_, symbol); }
  HRESULT get_UseDefaultSymbol(VARIANT_BOOL* use) override { return OutBool(useDefault_, use); }
  HRESULT put_UseDefaultSymbol(VARIANT_BOOL use) override { return PutBool(useDefault_, use); }
  HRESULT get_DefaultLabel(BSTR* label) override { return OutText(defaultLabel_.view(), label); }
  HRESULT put_DefaultLabel(const OLECHAR* label) override { return PutValue(defaultLabel_, label); }

  HRESULT AddValue(const OLECHAR* value, const OLECHAR* heading, ISymbol* symbol) override {
    // Checked before anything is built, so a duplicate leaves the list as it was. Values stay
    // unique, which is what lets the other methods use the value as a key.
    if (Find(value)) return E_INVALIDARG;
    try {
      // The strings and the entry are built inside the try, so running out of memory for them is
      // caught as well as for the list. Label and description start empty and are filled later
      // through put_Label and put_Description.
      values_.push_back(Value{String(value), String(heading), Entry{ComPtr<ISymbol>(symbol), {}, {}}});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT get_ValueCount(LONG* count) override { return OutCount(values_, count); }
  HRESULT get_Value(LONG index, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return InRange(index, values_.size()) ? OutText(values_[static_cast<size_t>(index)].value.view(), value)
                                          : E_INVALIDARG;
  }
  HRESULT get_Symbol(const OLECHAR* value, ISymbol** symbol) override {
    if (!symbol) return E_POINTER;
    *symbol = nullptr;
    const Value* v = Find(value);
    // Two different outcomes: an entry without a symbol gives S_OK and null, a value without an
    // entry gives E_INVALIDARG.
    return v ? OutObject(v->entry.symbol, symbol) : E_INVALIDARG;
  }
  HRESULT get_Heading(const OLECHAR* value, BSTR* heading) override {
    return OutOf(value, heading, [](const Value& v) { return v.heading.view(); });
  }
  HRESULT get_Label(const OLECHAR* value, BSTR* label) override {
    return OutOf(value, label, [](const Value& v) { return v.entry.label.view(); });
  }
  HRESULT put_Label(const OLECHAR* value, const OLECHAR* label) override {
    Value* v = Find(value);
    return v ? PutValue(v->entry.label, label) : E_INVALIDARG;
  }
  HRESULT get_Description(const OLECHAR* value, BSTR* text) override {
    return OutOf(value, text, [](const Value& v) { return v.entry.description.view(); });
  }
  HRESULT put_Description(const OLECHAR* value, const OLECHAR* text) override {
    Value* v = Find(value);
    return v ? PutValue(v->entry.description, text) : E_INVALIDARG;
  }

 private:
  struct Value {
    String value;
    String heading;
    Entry entry;
  };

  // A linear search in which null means the empty text. AddValue runs it each time, so adding
  // 1,000 distinct values costs 499,500 comparisons. The returned pointer goes into values_ and is
  // good only until the next AddValue, which may move the entries.
  Value* Find(const OLECHAR* value) {
    std::u16string_view key = value ? value : u"";
    for (Value& v : values_)
      if (v.value.view() == key) return &v;
    return nullptr;
  }
  // Shared by the text getters keyed by value. The callback returns a view into the stored entry,
  // not a copy; OutText uses it while the entry is still in place.
  template <class Text>
  HRESULT OutOf(const OLECHAR* value, BSTR* out, Text text) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Value* v = Find(value);
    return v ? OutText(text(*v), out) : E_INVALIDARG;
  }

  std::vector<String> fields_;
  String delimiter_;
  ComPtr<ISymbol> defaultSymbol_;
  bool useDefault_ = false;
  String defaultLabel_;
  std::vector<Value> values_;
};

// The minimum break and the low bound of class 0 are separate fields: setting one doesn't change
// the other. Breaks are stored in the order given and are not compared with their neighbours.
class ClassBreaksRenderer final
    : public RendererBase<IClassBreaksRenderer, IClassBreaksUIProperties, IDataNormalization, IDataExclusion> {
 public:
  HRESULT get_Field(BSTR* name) override { return OutText(field_.view(), name); }
  HRESULT put_Field(const OLECHAR* name) override { return PutValue(field_, name); }
  HRESULT get_MinimumBreak(double* value) override { return OutValue(minimum_, value); }
  HRESULT put_MinimumBreak(double value) override { return PutValue(minimum_, value); }
  HRESULT get_BreakCount(LONG* count) override { return OutCount(classes_, count); }
  HRESULT put_BreakCount(LONG count) override {
    // The count comes before the per-class setters, which refuse indexes beyond it. Going from 2
    // to 4 keeps classes 0 and 1 and adds two default ones.
    if (count < 0) return E_INVALIDARG;
    return Resize(classes_, count);
  }
  HRESULT get_Break(LONG index, double* value) override {
    return Out(index, value, [](const Class& c) { return c.upper; });
  }
  HRESULT put_Break(LONG index, double value) override {
    return Put(index, [value](Class& c) { c.upper = value; });
  }
  HRESULT get_Symbol(LONG index, ISymbol** symbol) override {
    if (!symbol) return E_POINTER;
    *symbol = nullptr;
    return InRange(index, classes_.size()) ? OutObject(classes_[static_cast<size_t>(index)].entry.symbol, symbol)
                                           : E_INVALIDARG;
  }
  HRESULT putref_Symbol(LONG index, ISymbol* symbol) override {
    return Put(index, [symbol](Class& c) { c.entry.symbol = symbol; });
  }
  HRESULT get_Label(LONG index, BSTR* label) override { return OutTextOf(index, label, &Entry::label); }
  HRESULT put_Label(LONG index, const OLECHAR* label) override {
    return Put(index, [label](Class& c) { c.entry.label = label; });
  }
  HRESULT get_Description(LONG index, BSTR* text) override { return OutTextOf(index, text, &Entry::description); }
  HRESULT put_Description(LONG index, const OLECHAR* text) override {
    return Put(index, [text](Class& c) { c.entry.description = text; });
  }

  HRESULT get_LowBreak(LONG index, double* value) override {
    return Out(index, value, [](const Class& c) { return c.lower; });
  }
  HRESULT put_LowBreak(LONG index, double value) override {
    return Put(index, [value](Class& c) { c.lower = value; });
  }

  HRESULT get_NormalizationType(kovoDataNormalization* type) override { return OutValue(normalization_, type); }
  HRESULT put_NormalizationType(kovoDataNormalization type) override {
    // The range test relies on the enumerators running without gaps from 0 to 3, with
    // kovoNormalizeByNothing last. A new enumerator after it would be refused until this bound
    // moves.
    if (type < kovoNormalizeByField || type > kovoNormalizeByNothing) return E_INVALIDARG;
    return PutValue(normalization_, type);
  }
  HRESULT get_NormalizationField(BSTR* name) override { return OutText(normalizationField_.view(), name); }
  HRESULT put_NormalizationField(const OLECHAR* name) override { return PutValue(normalizationField_, name); }
  HRESULT get_NormalizationTotal(double* total) override { return OutValue(normalizationTotal_, total); }
  HRESULT put_NormalizationTotal(double total) override { return PutValue(normalizationTotal_, total); }

  HRESULT get_ExclusionClause(BSTR* clause) override { return OutText(exclusionClause_.view(), clause); }
  HRESULT put_ExclusionClause(const OLECHAR* clause) override { return PutValue(exclusionClause_, clause); }
  HRESULT get_ExclusionSymbol(ISymbol** symbol) override { return OutObject(exclusion_.symbol, symbol); }
  HRESULT putref_ExclusionSymbol(ISymbol* symbol) override { return PutValue(exclusion_.symbol, symbol); }
  HRESULT get_ShowExclusionClass(VARIANT_BOOL* show) override { return OutBool(showExclusion_, show); }
  HRESULT put_ShowExclusionClass(VARIANT_BOOL show) override { return PutBool(showExclusion_, show); }
  HRESULT get_ExclusionLabel(BSTR* label) override { return OutText(exclusion_.label.view(), label); }
  HRESULT put_ExclusionLabel(const OLECHAR* label) override { return PutValue(exclusion_.label, label); }

 private:
  // Each class carries its own low bound instead of borrowing the previous class's break, so gaps
  // between classes can be expressed. With lower 10 and upper 20, the value 20 belongs to the
  // class and 10 does not.
  struct Class {
    double lower = 0;
    double upper = 0;
    Entry entry;
  };

  // On a bad index the caller's number is left untouched, unlike the text and symbol getters,
  // which null their output first.
  template <class T, class Read>
  HRESULT Out(LONG index, T* out, Read read) {
    if (!out) return E_POINTER;
    return InRange(index, classes_.size()) ? OutValue(read(classes_[static_cast<size_t>(index)]), out) : E_INVALIDARG;
  }
  HRESULT OutTextOf(LONG index, BSTR* out, String Entry::*text) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The member pointer picks label or description. The parentheses are needed because .* binds
    // less tightly than the call to view().
    return InRange(index, classes_.size()) ? OutText((classes_[static_cast<size_t>(index)].entry.*text).view(), out)
                                           : E_INVALIDARG;
  }
  // The single place where per-class setters check their index. The callback runs before this
  // returns and has no way to report an error, so a valid index gives S_OK.
  template <class Write>
  HRESULT Put(LONG index, Write write) {
    if (!InRange(index, classes_.size())) return E_INVALIDARG;
    write(classes_[static_cast<size_t>(index)]);
    return S_OK;
  }

  String field_;
  double minimum_ = 0;
  std::vector<Class> classes_;
  kovoDataNormalization normalization_ = kovoNormalizeByNothing;
  String normalizationField_;
  double normalizationTotal_ = 1.0;
  String exclusionClause_;
  Entry exclusion_;
  bool showExclusion_ = false;
};

}  // namespace
}  // namespace renderer

// The classes sit in an unnamed namespace, so other files can't name them and depend on these
// registrations to create them by class id. A further renderer needs its own line here.
QZ_REGISTER_CLASS(renderer::SimpleRenderer, kSimpleRendererClass, u"kovoCarto.SimpleRenderer");
QZ_REGISTER_CLASS(renderer::UniqueValueRenderer, kUniqueValueRendererClass, u"kovoCarto.UniqueValueRenderer");
QZ_REGISTER_CLASS(renderer::ClassBreaksRenderer, kClassBreaksRendererClass, u"kovoCarto.ClassBreaksRenderer");
