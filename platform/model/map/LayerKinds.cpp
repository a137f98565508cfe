// The further layer kinds, expression objects and parsers.
#include "platform/model/map/LayerKinds.h"

#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

// Each class id makes a type of its own, even where the interface lists are the same:
// VectorTileLayer and SceneLayer both take in VersionSupportPart and DataLayerPart and differ only
// in their id. The body stays empty because the kind interfaces declare no methods; a kind that
// gains one needs a part or a class that implements it.
template <const CLSID& Id, class... Kinds>
class KindLayer final : public LayerBase<Id, ILayer, Kinds...> {};

using MosaicLayer = KindLayer<kMosaicLayerClass, IMosaicLayer, VersionSupportPart>;
using PointCloudLayer = KindLayer<kPointCloudLayerClass, IPointCloudLayer>;
using TerrainLayer = KindLayer<kTerrainLayerClass, ITerrainLayer>;
using NetworkLayer = KindLayer<kNetworkLayerClass, INetworkLayer>;
using VectorTileLayer = KindLayer<kVectorTileLayerClass, VersionSupportPart, DataLayerPart>;
using SceneLayer = KindLayer<kSceneLayerClass, VersionSupportPart, DataLayerPart>;

// A class of its own rather than a KindLayer alias, since IDimensionExpression has methods to
// implement. The expression is held with a reference and may be absent.
class DimensionLayer final : public LayerBase<kDimensionLayerClass, ILayer, IDimensionLayer, IDimensionExpression> {
 public:
  HRESULT get_ExpressionInfo(IExpressionInfo** info) override { return OutHeld(expression_, info); }
  HRESULT putref_ExpressionInfo(IExpressionInfo* info) override { return PutValue(expression_, info); }

 private:
  ComPtr<IExpressionInfo> expression_;
};

class ExpressionInfo final : public ComObject<ExpressionPart<IExpressionInfo>> {};

// One template serves all three parser ids. It names the language and the class but reads no
// expression itself.
template <const CLSID& Id>
class ExpressionParser final : public ComObject<IExpressionParser, IPersist> {
 public:
  HRESULT get_Language(BSTR* language) override {
    // Only the basic parser's id is tested, so both Python ids, for labels and for dimension
    // texts, fall to the second answer. A parser for a further language needs a case here, or it
    // reports Python.
    return OutText(Id == kBasicExpressionParserClass ? u"Basic" : u"Python", language);
  }
  HRESULT GetClassID(CLSID* classId) override { return OutValue(Id, classId); }
};

}  // namespace
}  // namespace mapmodel

// The id here must be the one in the alias or base class, as GetClassID answers from the template
// argument and not from this registration.
QZ_REGISTER_CLASS(mapmodel::MosaicLayer, kMosaicLayerClass, u"kovoCarto.MosaicLayer");
QZ_REGISTER_CLASS(mapmodel::PointCloudLayer, kPointCloudLayerClass, u"kovoCarto.PointCloudLayer");
QZ_REGISTER_CLASS(mapmodel::TerrainLayer, kTerrainLayerClass, u"kovoCarto.TerrainLayer");
QZ_REGISTER_CLASS(mapmodel::NetworkLayer, kNetworkLayerClass, u"kovoCarto.NetworkLayer");
QZ_REGISTER_CLASS(mapmodel::VectorTileLayer, kVectorTileLayerClass, u"kovoCarto.VectorTileLayer");
QZ_REGISTER_CLASS(mapmodel::SceneLayer, kSceneLayerClass, u"kovoCarto.SceneLayer");
QZ_REGISTER_CLASS(mapmodel::DimensionLayer, kDimensionLayerClass, u"kovoCarto.DimensionLayer");
QZ_REGISTER_CLASS(mapmodel::ExpressionInfo, kExpressionInfoClass, u"kovoCarto.ExpressionInfo");
QZ_REGISTER_CLASS(mapmodel::ExpressionParser<kPythonExpressionParserClass>, kPythonExpressionParserClass,
                  u"kovoCarto.PythonExpressionParser");
QZ_REGISTER_CLASS(mapmodel::ExpressionParser<kPythonDimensionParserClass>, kPythonDimensionParserClass,
                  u"kovoCarto.PythonDimensionParser");
QZ_REGISTER_CLASS(mapmodel::ExpressionParser<kBasicExpressionParserClass>, kBasicExpressionParserClass,
                  u"kovoCarto.BasicExpressionParser");
