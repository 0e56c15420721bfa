/* The parent project's own code, under names tamrel must not clash with. */
int parent_platform_answer(void) { return 42; }
