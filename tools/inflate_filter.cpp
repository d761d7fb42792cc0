// Placeholder until the decoder lands.
#include <stdio.h>
int main() {
  fprintf(stderr, "arkivo-inflate: not built yet\n");
  return 1;
}
