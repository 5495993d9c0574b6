#include <cstdio>

// Placeholder entry until the screens and the web display are in place.
int main() {
    std::puts("Domivo: the home browser is being built; nothing to show yet.");
    return 0;
}
