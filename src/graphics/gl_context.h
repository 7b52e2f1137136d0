// What the graphics layer keeps of the GL context it draws into: the switch and bind caches,
// the uploaded textures and the glyph images of the fonts. A new context holds none of the old
// one's objects, so whoever makes one (the program's window, a test's window) has the layer
// forget them before it draws. Main thread, with the new context current.
#pragma once

// Empties the caches, forgets every texture record (a later load uploads its file again into
// the new context) and drops the fonts' glyph images, which are rendered again on first use.
void OGL_forget_context();
