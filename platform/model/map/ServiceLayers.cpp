// The five service layer kinds.
#include "platform/model/map/MapInternal.h"
#include "platform/model/map/ServiceLayers.h"

namespace mapmodel {
namespace {

// Builds all five layer classes from one body: each differs only in its class id, its own
// interface and the extra parts passed as More, which LayerBase receives after ILayerAttribution.
// Only the tile layer passes one, VersionSupportPart.
template <const CLSID& Id, class Kind, class... More>
class ServiceLayer final : public LayerBase<Id, ILayer, Kind, ILayerAttribution, More...> {
 public:
  HRESULT get_AttributionText(BSTR* text) override { return OutText(attribution_.view(), text); }
  HRESULT put_AttributionText(const OLECHAR* text) override { return PutValue(attribution_, text); }

 private:
  // Each layer object keeps its own text; the getter hands out what the last put stored here.
  String attribution_;
};

using MapServiceLayer = ServiceLayer<kMapServiceLayerClass, IMapServiceLayer>;
using ImageServiceLayer = ServiceLayer<kImageServiceLayerClass, IImageServiceLayer>;
using TileServiceLayer = ServiceLayer<kTileServiceLayerClass, ITileServiceLayer, VersionSupportPart>;
using WMSServiceLayer = ServiceLayer<kWMSServiceLayerClass, IWMSServiceLayer>;
using WMTSServiceLayer = ServiceLayer<kWMTSServiceLayerClass, IWMTSServiceLayer>;

}  // namespace
}  // namespace mapmodel

// Each alias is registered under the same id it was instantiated with. Keep the two in step, or
// one kind would be created under another kind's id.
QZ_REGISTER_CLASS(mapmodel::MapServiceLayer, kMapServiceLayerClass, u"kovoCarto.MapServiceLayer");
QZ_REGISTER_CLASS(mapmodel::ImageServiceLayer, kImageServiceLayerClass, u"kovoCarto.ImageServiceLayer");
QZ_REGISTER_CLASS(mapmodel::TileServiceLayer, kTileServiceLayerClass, u"kovoCarto.TileServiceLayer");
QZ_REGISTER_CLASS(mapmodel::WMSServiceLayer, kWMSServiceLayerClass, u"kovoCarto.WMSServiceLayer");
QZ_REGISTER_CLASS(mapmodel::WMTSServiceLayer, kWMTSServiceLayerClass, u"kovoCarto.WMTSServiceLayer");
