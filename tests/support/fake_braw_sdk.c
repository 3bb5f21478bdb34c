/* A stand-in for the Blackmagic RAW SDK library with its factory entry point, so the run-time
   loader can be tested to find it. It starts nothing. */
void* CreateBlackmagicRawFactoryInstance(void);
void* CreateBlackmagicRawFactoryInstance(void) { return 0; }
