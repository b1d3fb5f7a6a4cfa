// The interrupt controller's side of the processor, recorded for the peripheral tests.
#include "periph_fixture.h"

namespace {
IrqRequest recorded;
}

namespace SH2 {
void raise_irq(int32_t vector_id, int32_t level) {
    recorded = {vector_id, level};
}
} // namespace SH2

IrqRequest last_irq_request() {
    return recorded;
}
void reset_irq_requests() {
    recorded = {};
}
