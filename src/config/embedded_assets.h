#pragma once
// The asset table built into this program. Each program links the table of
// its own front-end folder: the delivered program the web interface's build,
// the test programs the test folder's files.

#include "config/asset_table.h"

namespace vantrel::config {

const AssetTable& embedded_asset_table();

}  // namespace vantrel::config
