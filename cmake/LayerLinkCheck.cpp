// Linked with one layer's every object and the layers below it; never run.
// The link succeeding is the check.
int main() { return 0; }
