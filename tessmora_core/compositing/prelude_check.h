// Included first by every header that belongs inside a variant's
// instruction-set region: such a header includes nothing else itself, and
// refuses to compile unless vector_prelude.h came before it
// (target_region.h says why).  No include guard: each includer checks.
#if !defined(TESSMORA_VECTOR_PRELUDE_INCLUDED)
#error "include vector_prelude.h before opening the instruction-set region"
#endif
