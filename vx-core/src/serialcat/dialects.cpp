// Every serial dialect the program offers, by the kind that selects it. A
// new dialect is a file of its own with its SerialDialect, and a line here.
#include "vx/serialcat.h"
#include "vx/serialcat/icom.h"
#include "vx/serialcat/text.h"
#include "vx/serialcat/yaesu_legacy.h"

namespace vx {

namespace {

const SerialDialect* const kDialects[] = {&kIcom, &kKenwood, &kElecraft, &kYaesu, &kYaesuLegacy};

}  // namespace

const SerialDialect* serial_dialect_for(std::string_view kind) {
    for (const SerialDialect* d : kDialects)
        if (d->kind == kind) return d;
    return nullptr;
}

}  // namespace vx
