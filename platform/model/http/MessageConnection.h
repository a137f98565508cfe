#pragma once
// The object model's message connection: the channel a server-side component sends its
// requests through (declared for the signatures that take one).
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(IMessageConnection, IUnknown, "{EB641B44-CC96-43D8-8591-0FBC8A709E75}")
};
