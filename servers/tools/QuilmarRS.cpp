#include <cstdio>

int main()
{
    std::fprintf(stderr, "usage: QuilmarRS [--data DIR] serve [--listen HOST:PORT] [--auth HOST:PORT]\n");
    return 2;
}
