/*
 * Gives three kinds of service description one shared template that keeps a name, so they differ
 * only in the interface they answer and the class id they are registered under.
 */
#include "platform/model/map/ServiceInfos.h"

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"

namespace {

template <class I>
class NamedInfo final : public ComObject<I> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }

 private:
  String name_;
};

using MapServerInfo = NamedInfo<IMapServerInfo>;
using MapLayerInfo = NamedInfo<IMapLayerInfo>;
using ImageServiceInfo = NamedInfo<IImageServiceInfo>;

}  // namespace

QZ_REGISTER_CLASS(MapServerInfo, kMapServerInfoClass, u"kovoCarto.MapServerInfo");
QZ_REGISTER_CLASS(MapLayerInfo, kMapLayerInfoClass, u"kovoCarto.MapLayerInfo");
QZ_REGISTER_CLASS(ImageServiceInfo, kImageServiceInfoClass, u"kovoCarto.ImageServiceInfo");
