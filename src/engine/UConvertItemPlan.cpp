// The plan of the item that a source and a destination options object point at.
#include "engine/UConvertItemPlan.h"

#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"

namespace corvessa {

TConvertItemPlan PlanItem(const TSourceOptions& source, const TDestOptions& dest, bool sourceRead,
                          bool destRead) {
    TConvertItemPlan plan = source.ItemPlan(sourceRead);
    plan.DestRead = destRead;
    plan.Fields = dest.Columns;
    return plan;
}

} // namespace corvessa
