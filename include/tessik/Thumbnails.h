#pragma once
// Thumbnails of map and page views: a small picture of what a view draws, and the thumbnail
// description (PNG bytes) of a picture.
#include "platform/com/ComPtr.h"
#include "platform/model/map/Map.h"
#include "platform/model/thumbnail/ThumbnailInfo.h"
#include "platform/ole/Picture.h"
#include "tessik/Export.h"

// Draws the view into a white 600 x 399 bitmap and shrinks it to a 200 x 133 picture by area
// averaging. A page layout is drawn at 600 dots over the page's width (cut to a whole number),
// any other view at its display's resolution. Empty when there is no view, its display or
// transformation, its page, a resolution that is not finite or not a whole dot per inch (below 1
// or beyond 32 bits), or when a bitmap, context or the picture cannot be made; every device
// context made is released whichever way it ends.
TESSIK_API ComPtr<IPicture> AddThumbnail(IActiveView* view);

// The picture's bitmap as PNG bytes (24-bit colour) in a new thumbnail description; empty when
// there is no picture or bitmap, or a step fails.
TESSIK_API ComPtr<IThumbnailInfo> GetThumbnailInfoFromPicture(IPicture* picture);
