// Graphics, annotation and feature-linked graphics layers, and text elements.
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

// The graphics layer part every graphics layer kind keeps.
struct GraphicsLayerPart : IGraphicsLayer {
  // The associated layer and the follow flag are stored independently: setting either leaves the
  // other as it was, and these methods apply neither to the layer's visibility.
  HRESULT get_AssociatedLayer(ILayer** layer) override { return OutHeld(associated, layer); }
  HRESULT putref_AssociatedLayer(ILayer* layer) override { return PutValue(associated, layer); }
  HRESULT get_UseAssociatedLayerVisibility(VARIANT_BOOL* use) override { return OutValue(follow, use); }
  HRESULT put_UseAssociatedLayerVisibility(VARIANT_BOOL use) override { return PutBool(follow, use); }
  ComPtr<ILayer> associated;
  VARIANT_BOOL follow = VARIANT_FALSE;
};

class GraphicsLayer final : public LayerBase<kGraphicsLayerClass, ILayer, GraphicsLayerPart, GraphicsContainerPart> {};

// Holds two separate collections: graphic elements come from GraphicsContainerPart, sublayers sit
// in layers_. It doesn't implement IGraphicsLayer, so one composite of this class can't be added
// to another.
class CompositeGraphicsLayer final
    : public LayerBase<kCompositeGraphicsLayerClass, ILayer, GraphicsContainerPart, ICompositeLayer,
                       ICompositeGraphicsLayer> {
 public:
  HRESULT get_Count(LONG* count) override { return layers_.Count(count); }
  HRESULT get_Layer(LONG index, ILayer** layer) override { return layers_.Get(index, layer); }
  HRESULT AddLayer(ILayer* layer) override {
    // Null is tested first because the later tests use the pointer. The Holds test keeps out a
    // layer that already contains this one, since adding it would close a loop of references that
    // never lets go. A layer already in the list isn't looked for here; that is left to
    // layers_.Add.
    if (!layer || !ComPtr<IGraphicsLayer>::QueryFrom(layer) || Holds(layer, Canonical())) return E_INVALIDARG;
    return layers_.Add(layer);
  }
  HRESULT DeleteLayer(ILayer* layer) override { return layers_.Delete(layer); }

 private:
  LayerList layers_;
};

class AnnotationLayer final : public LayerBase<kAnnotationLayerClass, ILayer, IAnnotationLayer> {};

// Unlike GraphicsLayer it has no container part, so it can follow another layer's visibility
// setting but offers no IGraphicsContainer for adding elements.
class FeatureLinkedGraphicsLayer final
    : public LayerBase<kFeatureLinkedGraphicsLayerClass, ILayer, GraphicsLayerPart, IFeatureLinkedGraphicsLayer> {};

// Adds only the text; the geometry methods that IElement asks for come from ElementPart.
class TextElement final : public ComObject<ElementPart<ITextElement>> {
 public:
  HRESULT get_Text(BSTR* text) override { return OutText(text_.view(), text); }
  HRESULT put_Text(const OLECHAR* text) override { return PutValue(text_, text); }

 private:
  String text_;
};

}  // namespace

// Each call makes a new composite, so a map that wants one lasting layer has to keep the result.
ComPtr<ICompositeGraphicsLayer> NewBasicGraphicsLayer() {
  return MakeComObject<CompositeGraphicsLayer, ICompositeGraphicsLayer>();
}

}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::GraphicsLayer, kGraphicsLayerClass, u"kovoCarto.GraphicsLayer");
QZ_REGISTER_CLASS(mapmodel::CompositeGraphicsLayer, kCompositeGraphicsLayerClass, u"kovoCarto.CompositeGraphicsLayer");
QZ_REGISTER_CLASS(mapmodel::AnnotationLayer, kAnnotationLayerClass, u"kovoCarto.AnnotationLayer");
QZ_REGISTER_CLASS(mapmodel::FeatureLinkedGraphicsLayer, kFeatureLinkedGraphicsLayerClass,
                  u"kovoCarto.FeatureLinkedGraphicsLayer");
QZ_REGISTER_CLASS(mapmodel::TextElement, kTextElementClass, u"kovoCarto.TextElement");
