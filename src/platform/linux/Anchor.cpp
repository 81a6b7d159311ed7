// Keeps the library non-empty while its areas are being built.
namespace tamblor {
void platformLinuxAnchor()
{
}
} // namespace tamblor
