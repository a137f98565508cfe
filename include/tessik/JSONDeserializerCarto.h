#pragma once
// The cartographic JSON reader: converts map service JSON documents into objects of the object
// model and collects the error messages of its conversions. One object per thread at a time.
#include <deque>
#include <memory>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ComPtr.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geodatabase/DatasetHelper.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "platform/model/json/JSON.h"
#include "platform/model/map/Layer.h"
#include "platform/model/renderer/Renderer.h"
#include "platform/model/renderer/SQLSyntax.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "platform/model/symbol/Symbol.h"
#include "platform/model/time/Time.h"
#include "tessik/Export.h"
#include "tessik/PrimeHashMap.h"
#include "tessik/PrintOptions.h"

struct IPropertySet;
struct IJSONConverterGeometry;

// The layer whose content is being converted; kind 0 is a layer, any other kind a container.
struct LayerContext {
  String name;
  int32_t kind = 0;
};

struct CartoErrorEntry {
  String message;
  bool flag = false;  // true for symbol and colour errors, false for renderer errors
};

struct TESSIK_API UrlCredential {
  UrlCredential() = default;
  UrlCredential(const UrlCredential&);
  UrlCredential& operator=(const UrlCredential&);
  ~UrlCredential();

  String url;  // for a token entry: the service type word
  IPropertySet* properties = nullptr;  // one reference, or null
  String token;
  String referer;
};

// Exact comparison of two texts where null equals empty.
TESSIK_API bool BSTREquals(const OLECHAR* a, const OLECHAR* b);

class TESSIK_API JSONDeserializerCarto {
 public:
  JSONDeserializerCarto();
  JSONDeserializerCarto(const JSONDeserializerCarto& other);
  JSONDeserializerCarto& operator=(const JSONDeserializerCarto& other);
  ~JSONDeserializerCarto();

  HRESULT GetErrorMessageCount(LONG* count) const;
  // A new BSTR the caller frees.
  HRESULT GetErrorMessage(LONG index, BSTR* message) const;
  // Joins the messages with separator (three blanks when null or empty); includeAll 0 keeps only
  // the renderer errors (flag false). S_FALSE with messages untouched when there are none.
  HRESULT GetErrorMessages(const OLECHAR* separator, SHORT includeAll, BSTR* messages) const;

  // Cache info and tiling scheme documents.
  HRESULT ToICacheInfo(IJSONObject* json, ICacheInfo** out);
  HRESULT TilingSchemaToCacheInfo(IJSONObject* json, ICacheInfo** out);
  // Storage part alone. A missing or non-positive "packetSize" keeps the new object's packet
  // size, so code that divides by it never gets 0.
  HRESULT ToICacheStorageInfo(IJSONObject* json, ICacheStorageInfo** out);

  // A symbol by its "type" word (exact): "kovoSMS", "kovoSLS", "kovoSFS", "kovoTS"; the picture
  // words "kovoPMS" and "kovoPFS" give E_NOTIMPL. A refused document records its message and
  // gives E_INVALIDARG; an object that cannot be made gives E_FAIL. *out is null on failure.
  HRESULT ToISymbol(IJSONObject* json, ISymbol** out);
  // A colour from [r, g, b, a], each 0 .. 255. The member records the message of a refused
  // array; the static form hands it back instead. A null array is E_INVALIDARG without a message.
  HRESULT ToIColor(IJSONArray* json, IColor** out);
  static HRESULT ToIColor(IJSONArray* json, IColor** out, String& message);

  // A renderer by its "type" word (exact): "simple", "uniqueValue" or "classBreaks", with its
  // rotation when the document has a "rotationExpression". The class breaks renderer gets its
  // exclusion clause for the data source's SQL (none without a syntax). A refused document
  // records a renderer message and gives E_INVALIDARG; *out is untouched on failure. A repeated
  // unique value is left out whole (its first entry keeps its texts).
  HRESULT ToIFeatureRenderer(IJSONObject* json, IFeatureRenderer** out);
  HRESULT ToIFeatureRendererEx(IJSONObject* json, ISQLSyntax* syntax, IFeatureRenderer** out);

  // The where clause that selects the features a class breaks document puts in no class: a
  // null classified value, a null or zero normalization divisor, or a value outside every class
  // range (consecutive ranges merged into one). Field names are delimited for the syntax
  // (FdaCoreUtil::AddDelimitersToIdentifier) and bounds written so that they read back exactly.
  // minValue is not consulted (the document's "minValue" is). "1 = 1" without classes.
  // E_POINTER for a null argument; E_UNEXPECTED for a class entry that is no object;
  // E_INVALIDARG for a class without bounds, a bound that is not finite, or a field name that is
  // empty or holds a control character. S_OK without a clause (*clause untouched) when the
  // syntax names no logarithm, when a percent-of-total divisor would be written as 0.000000, and
  // for by-field normalization without a "normalizationField". The caller frees the clause.
  static HRESULT CreateExclusionClauseFromClassBreaks(IJSONObject* json, double minValue, ISQLSyntax* syntax,
                                                      BSTR* clause);

  // Renames the fields of a unique value or class breaks renderer, and the field arguments of
  // any renderer's rotation expressions, from a feature service's names to the feature class's,
  // through the class's IFeatureServiceDatasetHelperImpl. A name without a translation stays as
  // it was. S_OK and nothing changed for a null argument or a class that carries no dataset
  // helper (no feature service dataset); E_POINTER when what it carries is no feature service
  // helper.
  static HRESULT FixServiceLayerRendererFields(IFeatureClass* featureClass, IFeatureRenderer* renderer);

  // Visibility (true unless "visibility" says otherwise), scale range and name ("title") of a
  // layer description, and its transparency ("opacity", clamped to 0 .. 1) through the layer's
  // ILayerEffects (a layer without it keeps its own). E_POINTER for a null argument.
  HRESULT InitCommonLayerProperties(IJSONObject* json, ILayer* layer);
  // The time settings of a layer description's time info onto a time data object; field names
  // translated by the data's feature service helper when it has one. E_INVALIDARG for a null
  // timeData or json; S_OK otherwise, whatever could be set.
  static HRESULT SetupTimeInfo(ITimeData* timeData, IJSONObject* json, IFeatureClass* featureClass);
  // The feature service helper of featureClass, or (without one) of the dataset the time data
  // stands for: a feature layer's feature class, else a standalone table's table. E_POINTER for
  // a null out-pointer; E_FAIL when there is none (*out untouched).
  static HRESULT GetFSDatasetHelperImpl(IFeatureClass* featureClass, ITimeData* timeData,
                                        IFeatureServiceDatasetHelperImpl** out);
  // [t] gives an instant, [start, end] an extent (a null side open); null for a null or empty
  // array, for [null] and when a time cannot be made.
  static ComPtr<ITimeValue> GetTimeValue(IJSONArray* array);
  static double ConvertToJStime(double oleDate);
  // The spatial reference as a service request names it: its code (3857 as 102100), else its
  // JSON text when it can be described without one; text unchanged otherwise.
  static void GetRestSpatialReference(ISpatialReference* sr, String& text);

  // Print options: "exportOptions" of json into options; "layoutOptions" and the top-level
  // "mapOptions" of json into options. Missing keys leave fields as they are. E_POINTER for a
  // null argument; ReadLayoutOptions gives E_FAIL when it has an "extent" to read and the
  // reader has no geometry converter.
  HRESULT ReadExportOptions(IJSONObject* json, ExportOptions* options);
  HRESULT ReadLayoutOptions(IJSONObject* json, LayoutOptions* options);
  // The kovoUnits value of a unit word ("kovoMeters", "meters", ...; without regard to case),
  // 0 for a null or unknown word.
  static LONG ConvertStringUnit(BString word);

 protected:
  // Records a message (prefixed with the innermost layer context) and gives E_INVALIDARG.
  HRESULT AddError(String message, bool flag);
  void ClearUrlCredentials();
  // Records the symbol message id (printf-style with text as its %s) and gives E_INVALIDARG.
  HRESULT AddSymbolMessage(UINT id, const OLECHAR* text = nullptr);
  // The same for a renderer message (flag false).
  HRESULT AddRendererMessage(UINT id, const OLECHAR* text = nullptr);
  // The "style" word of a symbol; a missing or empty one is recorded (E_INVALIDARG).
  HRESULT ReadStyleWord(IJSONObject* json, BString& word);
  // The colour member key of a symbol: its array read by the member ToIColor (null after a
  // refusal, which is recorded), or a null colour when the member is absent or JSON null.
  // E_FAIL when a colour object cannot be made.
  HRESULT ReadSymbolColor(IJSONObject* json, const OLECHAR* key, ComPtr<IColor>& color);

  // Style words, matched exactly; an unknown word records its message, gives E_INVALIDARG and
  // leaves style as it was.
  HRESULT ToSimpleMarkerStyle(const OLECHAR* word, kovoSimpleMarkerStyle& style);
  HRESULT ToSimpleLineStyle(const OLECHAR* word, kovoSimpleLineStyle& style);
  HRESULT ToSimpleFillStyle(const OLECHAR* word, kovoSimpleFillStyle& style);

  HRESULT ToSimpleMarkerSymbol(IJSONObject* json, ISymbol** out);
  // The triangle marker ("kovoSMSTriangle", any case) as a character of the marker font with a
  // halo for its outline: S_OK with the symbol, S_FALSE for any other style word, a failure when
  // the triangle cannot be built (the caller then builds a plain marker).
  HRESULT HandleSpecialSymbols(BString& style, IJSONObject* json, ISymbol** out);

  HRESULT ToLineSymbol(IJSONObject* json, ISymbol** out);
  HRESULT InitLineSymbol(IJSONObject* json, ILineSymbol* line, bool widthCheck);
  HRESULT InitCartographicLineSymbol(IJSONObject* json, ICartographicLineSymbol* line, kovoSimpleLineStyle style);

  HRESULT ToFillSymbol(IJSONObject* json, ISymbol** out);
  HRESULT InitFillSymbol(IJSONObject* json, IFillSymbol* fill);
  HRESULT InitLineFillSymbol(IJSONObject* json, ILineFillSymbol* fill, kovoSimpleFillStyle style);

  HRESULT ToTextSymbol(IJSONObject* json, ISymbol** out);
  HRESULT ToFont(IJSONObject* json, IFontDisp** out);

  HRESULT ToSimpleRenderer(IJSONObject* json, IFeatureRenderer** out);
  HRESULT ToUniqueValueRenderer(IJSONObject* json, IFeatureRenderer** out);
  HRESULT ToClassBreaksRenderer(IJSONObject* json, ISQLSyntax* syntax, IFeatureRenderer** out);

  // Not built yet: E_NOTIMPL.
  HRESULT ToPictureMarkerSymbol(IJSONObject* json, ISymbol** out);
  HRESULT ToPictureFillSymbol(IJSONObject* json, ISymbol** out);

  ComPtr<IJSONConverterGeometry> m_geometryConverter;
  ComPtr<IUnknown> m_secondConverter;
  std::deque<LayerContext> m_layerStack;
  std::vector<CartoErrorEntry> m_errors;
  IPropertySet* m_conversionProperties = nullptr;  // one reference, or null
  std::vector<std::unique_ptr<UrlCredential>> m_credentials;
  std::vector<std::unique_ptr<UrlCredential>> m_tokens;
  PrimeHashMap<ComPtr<IUnknown>> m_pictureCache{1};

 private:
  void CopyFrom(const JSONDeserializerCarto& other);
  HRESULT ReadTileCacheInfo(IJSONObject* json, ITileCacheInfo* tci, bool preciseDpi);
};
