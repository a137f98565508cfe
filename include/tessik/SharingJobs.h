#pragma once
// The sharing-job records (CSharingJob, CSharingSubJob), the inline members of the sharing
// logger and the sharing information record with its clean-up, as hosts see them. They are
// PublishKit's types (platform/publishkit/SharingJob.h); the cooker keeps a logger.
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/publishkit/SharingJob.h"
