// A library that no module may need.
__attribute__((visibility("default"))) int UnexpectedHelper() {
  return 0;
}
