// A tiny program that carries three small resources in its resource section, so
// the tests can check the section's bytes and read it back. It needs nothing else.
// Ends at once: only its file matters.
int main()
{
    return 0;
}
