// triangle_model.h — the smallest lit model part and what the POV-Ray export
// makes of it, for the model tests and the editor's scene export.
//
// One triangle in the z = 0 plane facing +z, texture corners at three of the
// four corners; a ".vm" file of it is "VM1\n" followed by the part.

#pragma once

const char *const TRIANGLE_PART = "32 1 0.5 0.6 0.7 3 1\n"
                                  "0 0 0  0 0 1  0 0\n"
                                  "1 0 0  0 0 1  1 0\n"
                                  "0 1 0  0 0 1  0 1\n"
                                  "0 1 2\n";

// The mesh2 of a model whose lit part is TRIANGLE_PART (v flipped).
const char *const TRIANGLE_MESH2 = "mesh2 {\n"
                                   "\tvertex_vectors {\n\t\t3\n"
                                   "\t\t<0.000000,0.000000,0.000000>,\n"
                                   "\t\t<1.000000,0.000000,0.000000>,\n"
                                   "\t\t<0.000000,1.000000,0.000000>\n"
                                   "\t}\n"
                                   "\tnormal_vectors {\n\t\t3\n"
                                   "\t\t<0.000000,0.000000,1.000000>,\n"
                                   "\t\t<0.000000,0.000000,1.000000>,\n"
                                   "\t\t<0.000000,0.000000,1.000000>\n"
                                   "\t}\n"
                                   "\tuv_vectors {\n\t\t3\n"
                                   "\t\t<0.000000,1.000000>,\n"
                                   "\t\t<1.000000,1.000000>,\n"
                                   "\t\t<0.000000,0.000000>\n"
                                   "\t}\n"
                                   "\tface_indices {\n\t\t1\n"
                                   "\t\t<0,1,2>\n"
                                   "\t}\n"
                                   "}\n";
