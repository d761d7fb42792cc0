// Placeholder until the builder lands.
#include <stdio.h>
int main() {
  fprintf(stderr, "arkivo-sfx-build: not built yet\n");
  return 1;
}
