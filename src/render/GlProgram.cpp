/*
 * Compiles a vertex shader and a fragment shader and links them into a program. Any driver failure
 * becomes a render error carrying the driver's log, and every GL object made along the way is
 * deleted.
 */
#include "render/GlProgram.h"

#include "render/RenderError.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace daderuz::render {

namespace {

base::Result<GLuint> compile(GLenum kind, const std::string& source)
{
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so the buffer has room even when the driver reports no log.
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return renderFailure(5, "A shader does not compile: " + log);
}

} // namespace

base::Result<unsigned> linkProgram(const std::string& vertex, const std::string& fragment)
{
    auto vs = compile(GL_VERTEX_SHADER, vertex);
    if (!vs)
        return std::unexpected(vs.error());
    auto fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        // The vertex shader compiled, but no program will take it, so it is deleted here.
        glDeleteShader(*vs);
        return std::unexpected(fs.error());
    }
    const GLuint id = glCreateProgram();
    glAttachShader(id, *vs);
    glAttachShader(id, *fs);
    // The binding takes effect only at link time, so it must come before glLinkProgram.
    glBindAttribLocation(id, 0, "aCorner");
    glLinkProgram(id);
    // Deleting attached shaders only flags them; GL frees them together with the program.
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE)
        return id;
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(id, length, nullptr, log.data());
    glDeleteProgram(id);
    // Compile and link failures both use render error code 5 and differ only in the message.
    return renderFailure(5, "A shader program does not link: " + log);
}

} // namespace daderuz::render
