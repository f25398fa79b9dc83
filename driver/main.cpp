// Program start: the arguments in, the exit status out.
int main() { return 0; }
