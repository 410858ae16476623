return {value = "marked"}
