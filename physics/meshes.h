// Meshes: what other families use of the mesh shapes.
#pragma once

class btCollisionShape;

// Brings a GImpact mesh shape's boxes up to date after its margin or scaling changed; any
// other shape is left alone. Bullet's own refit keeps each part's tree inside the range
// quantized when the tree was first built, so a shape grown past it keeps its old extent
// (and rays and bodies miss what lies outside): each part's tree is built again.
void RefitGImpactShape(btCollisionShape* shape);
