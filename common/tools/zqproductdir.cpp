// zqproductdir DIR: prints the product directory as the service and the
// monitor take DIR from their command line, so scripts/start can refuse one
// that they would refuse before it lays anything out: exit 1 when it is
// longer than they take (or empty).
#include <cstdio>

#include "productdir.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zqproductdir DIR\n");
        return 2;
    }
    const std::string dir = zq::ProductDirArgument(argv[1]);
    std::printf("%s\n", dir.c_str());
    return dir.empty() || dir.size() > zq::MAX_PRODUCT_DIR ? 1 : 0;
}
