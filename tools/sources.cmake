# The quillmark tool's files, relative to tools/.
