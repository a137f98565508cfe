#pragma once
// Further layer kinds, the layer's data object, which releases read a layer, and expression
// objects with their parsers. Kinds answer an interface of their own beside ILayer; two are told
// apart only by their class (IPersist).
#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/map/Layer.h"

// The object a layer draws its data from (usually a dataset). Answered by feature layers, whose
// data is their feature class unless another object is set, and by vector tile and scene layers.
QZ_INTERFACE(IDataLayer, IUnknown, "{6CA416B1-E160-11D2-9F4E-00C04F6BC78E}")
  // Null (S_FALSE) while it has none.
  virtual HRESULT get_DataObject(IUnknown** object) = 0;
  // Held with a reference; null clears it.
  virtual HRESULT putref_DataObject(IUnknown* object) = 0;
};

// Which product releases can read the layer: those from its lowest release on
// (kovoGavrinVersion10 for a new layer, so every release).
QZ_INTERFACE(ILayerVersionSupport, IUnknown, "{C9E7A782-3DDC-411F-8A66-908C579F123D}")
  virtual HRESULT IsSupported(kovoGavrinVersion release, VARIANT_BOOL* supported) = 0;
  virtual HRESULT put_LowestRelease(kovoGavrinVersion release) = 0;
};

// Kinds of layer; each class answers ILayer, its kind and ILayerVersionSupport where noted.
QZ_INTERFACE(IMosaicLayer, IUnknown, "{086DE767-1216-4EF6-813F-2D01AE4D9360}")  // with ILayerVersionSupport
};
QZ_INTERFACE(IPointCloudLayer, IUnknown, "{53BC29A0-3A22-4A02-AF4A-028DC4A1C3FB}")
};
QZ_INTERFACE(ITerrainLayer, IUnknown, "{8C19B114-1168-41A3-9E14-FC30CA5A4E9D}")
};
QZ_INTERFACE(INetworkLayer, IUnknown, "{82870538-E09E-42C0-9228-CBCB244B91BA}")
};
// Marks a feature layer whose class may keep expression items (every feature layer answers it).
QZ_INTERFACE(IFeatureLayerRules, IUnknown, "{0737082E-958E-11D4-80ED-00C04F601565}")
};
QZ_INTERFACE(IDimensionLayer, IUnknown, "{D1A02A0C-2113-11D3-9F98-00C04F6BC78E}")
};

// An expression and the parser that reads it (kExpressionInfoClass).
QZ_INTERFACE(IExpressionInfo, IUnknown, "{E3C37C2D-1393-4E81-8093-D52CF1240234}")
  virtual HRESULT get_Expression(BSTR* text) = 0;
  virtual HRESULT put_Expression(const OLECHAR* text) = 0;
  // An object answering IExpressionParser; null (S_FALSE) while none is set.
  virtual HRESULT get_ExpressionParser(IUnknown** parser) = 0;
  virtual HRESULT putref_ExpressionParser(IUnknown* parser) = 0;
};

// The expression of a layer as a whole (feature layers answer it).
QZ_INTERFACE(ILayerExpression, IUnknown, "{8D090ACB-8C9E-4343-A3CC-F9DA9BE3C401}")
  // Null (S_FALSE) while none is set.
  virtual HRESULT get_ExpressionInfo(IExpressionInfo** info) = 0;
  virtual HRESULT putref_ExpressionInfo(IExpressionInfo* info) = 0;
};

// The expression that makes a dimension layer's texts.
QZ_INTERFACE(IDimensionExpression, IUnknown, "{6FB88442-C7D2-4355-92C0-E96A577636D2}")
  virtual HRESULT get_ExpressionInfo(IExpressionInfo** info) = 0;
  virtual HRESULT putref_ExpressionInfo(IExpressionInfo* info) = 0;
};

// A parser of expressions; its class (IPersist) tells the language.
QZ_INTERFACE(IExpressionParser, IUnknown, "{009F9F5A-C55B-48A3-94F2-920FE909753E}")
  // "Python", "Basic".
  virtual HRESULT get_Language(BSTR* language) = 0;
};

constexpr CLSID kMosaicLayerClass = MakeGuid("{7A5700F0-89AD-46C8-82C3-51263368C2F8}");          // "kovoCarto.MosaicLayer"
constexpr CLSID kPointCloudLayerClass = MakeGuid("{733DCC6A-16A7-4A64-A55D-40D8D36927BF}");      // "kovoCarto.PointCloudLayer"
constexpr CLSID kTerrainLayerClass = MakeGuid("{B7C75B83-2CFA-4A3A-BEE4-7A8B0DE721A7}");         // "kovoCarto.TerrainLayer"
constexpr CLSID kNetworkLayerClass = MakeGuid("{A5B565D5-38E8-464E-A5A5-B15EA8277226}");         // "kovoCarto.NetworkLayer"
// Also IDimensionExpression.
constexpr CLSID kDimensionLayerClass = MakeGuid("{A07268E2-1260-48C1-8B50-F1F5FE36718C}");       // "kovoCarto.DimensionLayer"
// Two kinds known by their class alone; both answer ILayerVersionSupport and IDataLayer.
constexpr CLSID kVectorTileLayerClass = MakeGuid("{5FBD8571-A560-494F-9FAF-3EDCED5A7890}");  // "kovoCarto.VectorTileLayer"
constexpr CLSID kSceneLayerClass = MakeGuid("{5C7C19DD-D2F0-4A31-9C70-F87E3A203C28}");       // "kovoCarto.SceneLayer"

constexpr CLSID kExpressionInfoClass = MakeGuid("{582A606F-9263-4D43-96FC-24807435843E}");       // "kovoCarto.ExpressionInfo"
// Parsers: Python for labels and layer expressions, Python for dimension texts, and the basic
// language.
constexpr CLSID kPythonExpressionParserClass = MakeGuid("{BB6721A2-D81A-45E3-7FEF-884DB2B2A905}");  // "kovoCarto.PythonExpressionParser"
constexpr CLSID kPythonDimensionParserClass = MakeGuid("{FF7D30A3-38FA-67D1-780A-BEBB61C0E599}");   // "kovoCarto.PythonDimensionParser"
constexpr CLSID kBasicExpressionParserClass = MakeGuid("{F6D18F54-2455-4084-9E7D-2E76A508D922}");                                    // "kovoCarto.BasicExpressionParser"
