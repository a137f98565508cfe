#pragma once
// Feature renderers: how a layer's features are drawn, and in which phases of a draw. A view
// draws in three phases (geography, then annotation, then selection); a renderer that places
// labels or annotation with its features draws in the annotation phase too.
//
// Three renderers: one symbol for every feature (simple), one symbol per distinct value of up to
// three fields (unique value), one symbol per numeric class of a field (class breaks). Each
// answers IFeatureRenderer, IRenderPhases and IRotationRenderer besides its own interface; the
// class breaks renderer also IClassBreaksUIProperties, IDataNormalization and IDataExclusion.
// Symbols are held by reference, like a symbol's parts; getters hand out null with S_OK when
// nothing is held. Indexes outside the renderer's lists are E_INVALIDARG.
#include "platform/com/ClassRegistry.h"
#include "platform/model/symbol/Symbol.h"

enum kovoDrawPhase : int32_t {
  kovoDrawPhaseGeography = 1,
  kovoDrawPhaseAnnotation = 2,
  kovoDrawPhaseSelection = 4,
};

// How a classified value is divided before it is classed.
enum kovoDataNormalization : int32_t {
  kovoNormalizeByField = 0,           // by the value of the normalization field
  kovoNormalizeByLog = 1,             // its logarithm
  kovoNormalizeByPercentOfTotal = 2,  // as a percentage of the normalization total
  kovoNormalizeByNothing = 3,         // not at all (a new renderer)
};

// Which way a symbol's angle runs.
enum kovoRotationType : int32_t {
  kovoRotateSymbolGeographic = 0,  // clockwise from north
  kovoRotateSymbolArithmetic = 1,  // counter-clockwise from east (a new renderer)
};

// Axes whose rotation expression the drawing uses (IRotationRenderer::put_RotationAxes).
enum kovoRotationAxis : int32_t {
  kovoRotationAxisX = 1,
  kovoRotationAxisY = 2,
  kovoRotationAxisZ = 4,  // the map's own plane: the only one a map service describes
};

QZ_INTERFACE(IFeatureRenderer, IUnknown, "{13422B88-4D72-4DB7-B299-2CCA58DDD868}")
  // Whether the renderer draws in the phase.
  virtual HRESULT get_RenderPhase(kovoDrawPhase phase, VARIANT_BOOL* draws) = 0;
};

// The phases a renderer draws in: kovoDrawPhaseGeography for a new one.
QZ_INTERFACE(IRenderPhases, IUnknown, "{C83A51E7-0B2D-4F96-9A14-E6D7B2C05F38}")
  // A combination of kovoDrawPhase values; other bits are E_INVALIDARG.
  virtual HRESULT put_RenderPhases(LONG phases) = 0;
  virtual HRESULT get_RenderPhases(LONG* phases) = 0;
};

QZ_INTERFACE(ISimpleRenderer, IUnknown, "{5304387E-002C-42B5-965B-5D1DBC1AB589}")
  virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  virtual HRESULT putref_Symbol(ISymbol* symbol) = 0;
  virtual HRESULT get_Label(BSTR* label) = 0;
  virtual HRESULT put_Label(const OLECHAR* label) = 0;
  virtual HRESULT get_Description(BSTR* description) = 0;
  virtual HRESULT put_Description(const OLECHAR* description) = 0;
};

// Values are the fields' texts joined with the delimiter, matched exactly (case and length).
QZ_INTERFACE(IUniqueValueRenderer, IUnknown, "{32294845-7591-4029-A2CF-30FFD81C6E72}")
  // 0 .. 3 (E_INVALIDARG otherwise); fields beyond a smaller count are dropped, new ones empty.
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  virtual HRESULT put_FieldCount(LONG count) = 0;
  virtual HRESULT get_Field(LONG index, BSTR* name) = 0;
  virtual HRESULT put_Field(LONG index, const OLECHAR* name) = 0;
  virtual HRESULT get_FieldDelimiter(BSTR* delimiter) = 0;
  virtual HRESULT put_FieldDelimiter(const OLECHAR* delimiter) = 0;
  // Drawn for features whose value has no entry, while use-default-symbol is on (off for a new one).
  virtual HRESULT get_DefaultSymbol(ISymbol** symbol) = 0;
  virtual HRESULT putref_DefaultSymbol(ISymbol* symbol) = 0;
  virtual HRESULT get_UseDefaultSymbol(VARIANT_BOOL* use) = 0;
  virtual HRESULT put_UseDefaultSymbol(VARIANT_BOOL use) = 0;
  virtual HRESULT get_DefaultLabel(BSTR* label) = 0;
  virtual HRESULT put_DefaultLabel(const OLECHAR* label) = 0;
  // Appends an entry (heading groups entries in a legend). A value that has an entry already is
  // E_INVALIDARG and changes nothing.
  virtual HRESULT AddValue(const OLECHAR* value, const OLECHAR* heading, ISymbol* symbol) = 0;
  virtual HRESULT get_ValueCount(LONG* count) = 0;
  // The entries' values in the order they were added.
  virtual HRESULT get_Value(LONG index, BSTR* value) = 0;
  // By value; E_INVALIDARG for a value without an entry.
  virtual HRESULT get_Symbol(const OLECHAR* value, ISymbol** symbol) = 0;
  virtual HRESULT get_Heading(const OLECHAR* value, BSTR* heading) = 0;
  virtual HRESULT get_Label(const OLECHAR* value, BSTR* label) = 0;
  virtual HRESULT put_Label(const OLECHAR* value, const OLECHAR* label) = 0;
  virtual HRESULT get_Description(const OLECHAR* value, BSTR* description) = 0;
  virtual HRESULT put_Description(const OLECHAR* value, const OLECHAR* description) = 0;
};

// Class i holds the values above its low bound up to its break (IClassBreaksUIProperties holds
// the low bounds). A new class has break 0, low bound 0, no symbol and empty texts.
QZ_INTERFACE(IClassBreaksRenderer, IUnknown, "{BA365A70-642B-4594-875F-2D8B5450B3F2}")
  virtual HRESULT get_Field(BSTR* name) = 0;
  virtual HRESULT put_Field(const OLECHAR* name) = 0;
  // The lower bound of the first class (0 for a new renderer).
  virtual HRESULT get_MinimumBreak(double* value) = 0;
  virtual HRESULT put_MinimumBreak(double value) = 0;
  // Not negative (E_INVALIDARG); classes beyond a smaller count are dropped, new ones as above.
  virtual HRESULT get_BreakCount(LONG* count) = 0;
  virtual HRESULT put_BreakCount(LONG count) = 0;
  virtual HRESULT get_Break(LONG index, double* value) = 0;
  virtual HRESULT put_Break(LONG index, double value) = 0;
  virtual HRESULT get_Symbol(LONG index, ISymbol** symbol) = 0;
  virtual HRESULT putref_Symbol(LONG index, ISymbol* symbol) = 0;
  virtual HRESULT get_Label(LONG index, BSTR* label) = 0;
  virtual HRESULT put_Label(LONG index, const OLECHAR* label) = 0;
  virtual HRESULT get_Description(LONG index, BSTR* description) = 0;
  virtual HRESULT put_Description(LONG index, const OLECHAR* description) = 0;
};

QZ_INTERFACE(IClassBreaksUIProperties, IUnknown, "{DD5A0441-5B9C-400F-B030-2C26C9C3DC89}")
  virtual HRESULT get_LowBreak(LONG index, double* value) = 0;
  virtual HRESULT put_LowBreak(LONG index, double value) = 0;
};

// A new renderer: kovoNormalizeByNothing, no field, total 1.
QZ_INTERFACE(IDataNormalization, IUnknown, "{624D66B4-01D5-4E95-B0D5-1D60AA34ABE8}")
  virtual HRESULT get_NormalizationType(kovoDataNormalization* type) = 0;
  // A value outside kovoDataNormalization is E_INVALIDARG.
  virtual HRESULT put_NormalizationType(kovoDataNormalization type) = 0;
  virtual HRESULT get_NormalizationField(BSTR* name) = 0;
  virtual HRESULT put_NormalizationField(const OLECHAR* name) = 0;
  virtual HRESULT get_NormalizationTotal(double* total) = 0;
  virtual HRESULT put_NormalizationTotal(double total) = 0;
};

// The exclusion class: features the where clause selects are drawn with the exclusion symbol
// (while it is shown) instead of their class's. A new renderer has no clause, no symbol, and
// does not show the class.
QZ_INTERFACE(IDataExclusion, IUnknown, "{D9ED02CA-371C-481C-A625-72B29C4D771C}")
  // Empty for none; null sets none.
  virtual HRESULT get_ExclusionClause(BSTR* clause) = 0;
  virtual HRESULT put_ExclusionClause(const OLECHAR* clause) = 0;
  virtual HRESULT get_ExclusionSymbol(ISymbol** symbol) = 0;
  virtual HRESULT putref_ExclusionSymbol(ISymbol* symbol) = 0;
  virtual HRESULT get_ShowExclusionClass(VARIANT_BOOL* show) = 0;
  virtual HRESULT put_ShowExclusionClass(VARIANT_BOOL show) = 0;
  virtual HRESULT get_ExclusionLabel(BSTR* label) = 0;
  virtual HRESULT put_ExclusionLabel(const OLECHAR* label) = 0;
};

// Each feature's symbol angle from expressions over its fields, in the label expression syntax
// (platform/stratakit/LabelExpressionHelper.h: fields in square brackets). One expression per
// axis; a map is drawn in its plane, about the z axis.
QZ_INTERFACE(IRotationRenderer, IUnknown, "{342FC72D-9FB6-45F0-9CD2-8C971773CC9E}")
  // Empty texts for a new renderer. Null sets an empty text.
  virtual HRESULT GetRotationExpressions(BSTR* xExpression, BSTR* yExpression, BSTR* zExpression) = 0;
  virtual HRESULT SetRotationExpressions(const OLECHAR* xExpression, const OLECHAR* yExpression,
                                         const OLECHAR* zExpression) = 0;
  virtual HRESULT get_RotationType(kovoRotationType* type) = 0;
  // A value outside kovoRotationType is E_INVALIDARG.
  virtual HRESULT put_RotationType(kovoRotationType type) = 0;
  // The axes whose expression is used: a combination of kovoRotationAxis (other bits are
  // E_INVALIDARG); 0 (none) for a new renderer.
  virtual HRESULT get_RotationAxes(LONG* axes) = 0;
  virtual HRESULT put_RotationAxes(LONG axes) = 0;
};

// ProgIDs "kovoCarto.<name without the k and Class>", e.g. "kovoCarto.SimpleRenderer".
constexpr CLSID kSimpleRendererClass = MakeGuid("{6D5E763B-3E3A-472D-8E41-A07C74C8A085}");
constexpr CLSID kUniqueValueRendererClass = MakeGuid("{AC5F99F1-8494-4C43-98D6-EC928A3D4C16}");
constexpr CLSID kClassBreaksRendererClass = MakeGuid("{26EADA34-49BB-4803-8C42-3D12BB1B57BC}");
