#pragma once
// Graphics objects the contract passes through by pointer only. The encoder
// back-ends give them meaning; the contract never looks inside.
struct ID3D11Device;
struct ID3D11Texture2D;
