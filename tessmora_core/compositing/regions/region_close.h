// What every region's closing shares: the target of region_open.h popped
// and the mark cleared, so that what follows is baseline code again.
#if !defined(TESSMORA_INSIDE_TARGET_REGION)
#error "an instruction-set region closed that was not open"
#endif

#if defined(TESSMORA_REGION_FEATURES)
TESSMORA_END_TARGET
#undef TESSMORA_REGION_FEATURES
#endif
#undef TESSMORA_INSIDE_TARGET_REGION
